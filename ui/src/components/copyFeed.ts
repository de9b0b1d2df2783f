// Feeds the copy dialog: the events are kept as they come and folded into the model together
// when the dialog is drawn, at most once per animation frame, so a job of many small files costs
// one render and one fold per frame rather than one per event. Only the job that this dialog
// started is shown.
import type { CopyProgress } from '../state/types';
import { applyCopyEvents, freshCopyView, interruptedView, refusedStart, type CopyView } from './copyProgress';

/** Runs `draw` before the next frame is painted. */
export type FrameScheduler = (draw: () => void) => void;

const nextFrame: FrameScheduler = (draw) => {
  requestAnimationFrame(() => draw());
};

// Events kept unfolded at most, while no frame comes to fold them (a start not answered yet).
const FOLD_AT = 4096;

export class CopyFeed {
  private model: CopyView = freshCopyView();
  private pending: CopyProgress[] = []; // events not folded into the model yet, in order
  // starting: the start is not answered yet, so events are kept but not shown (they may be
  // another client's job); following: our job, shown; closed: nothing more is taken.
  private phase: 'starting' | 'following' | 'closed' = 'starting';
  private drawPending = false;
  // Events were lost before the start was answered, after the last "started" seen.
  private lostWhileStarting = false;

  constructor(
    private readonly draw: (view: CopyView) => void,
    private readonly schedule: FrameScheduler = nextFrame,
  ) {}

  get view(): CopyView {
    this.fold();
    return this.model;
  }

  event(ev: CopyProgress): void {
    if (this.phase === 'closed') return;
    // One job runs at a time, so what came before a "started" belongs to an earlier job.
    if (ev.kind === 'started' && this.phase === 'starting') {
      this.model = freshCopyView();
      this.pending = [];
      this.lostWhileStarting = false;
    }
    this.pending.push(ev);
    if (this.pending.length >= FOLD_AT) this.fold();
    // After its end our job sends nothing more; a later job is not ours.
    if (ev.kind === 'finished' && this.phase === 'following') this.phase = 'closed';
    if (this.phase !== 'starting') this.requestDraw();
  }

  /** The core took the job: what came so far is ours. */
  accepted(): void {
    if (this.phase !== 'starting') return;
    this.fold();
    if (this.lostWhileStarting) this.model = interruptedView(this.model);
    const finished = this.model.outcome !== null;
    this.phase = finished ? 'closed' : 'following';
    this.requestDraw();
  }

  /**
   * Events were lost on their way here: the job goes on showing what still comes, with Close
   * offered and a line saying so. After the job's end nothing is lost.
   */
  interrupted(): void {
    if (this.phase === 'closed') return;
    if (this.phase === 'starting') {
      this.lostWhileStarting = true;
      return;
    }
    this.fold();
    this.model = interruptedView(this.model);
    this.requestDraw();
  }

  /** The start was refused (or could not be made): no event of any job is shown from now on. */
  refused(text: string): void {
    this.phase = 'closed';
    this.pending = [];
    this.model = refusedStart(freshCopyView(), text);
    this.draw(this.model);
  }

  private requestDraw(): void {
    if (this.drawPending) return;
    this.drawPending = true;
    this.schedule(() => {
      this.drawPending = false;
      this.fold();
      this.draw(this.model);
    });
  }

  private fold(): void {
    if (this.pending.length === 0) return;
    this.model = applyCopyEvents(this.model, this.pending);
    this.pending = [];
  }
}
