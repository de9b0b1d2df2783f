// Entry of the page: the shell and the size refresh first, then the one mount of App.
import { mount } from 'svelte';
import { installShell } from './state/shell';
import { startSizeRefresh } from './state/sizeRefresh';
import App from './App.svelte';
import './global.css';

installShell();
startSizeRefresh();
mount(App, { target: document.getElementById('app')! });
