// The tests' stand-in for the page: shows that the module ran and styles applied, and records
// whether the host's bridge object was there before the page's own script.
const app = document.getElementById("app");
const mark = document.createElement("div");
mark.id = "mark";
mark.textContent = "test page ✓";
app.appendChild(mark);
window.__pageLoaded = { bridge: typeof window.__QUORVEL__ === "object" };
