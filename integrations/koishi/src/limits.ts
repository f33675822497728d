import { UserProblem } from './problems'

// At most `concurrency` jobs at once; up to `maxWaiting` more wait their
// turn in arrival order; beyond that a job is refused as busy at once, so
// a flood of requests holds neither memory nor the service.
export class JobQueue {
  private running = 0
  private waiting: (() => void)[] = []

  constructor(private concurrency: number, private maxWaiting: number) {}

  get active() { return this.running }
  get queued() { return this.waiting.length }

  async run<T>(job: () => Promise<T>): Promise<T> {
    if (this.running >= this.concurrency) {
      if (this.waiting.length >= this.maxWaiting) throw new UserProblem('busy', {}, 'the bot\'s queue is full')
      await new Promise<void>((resolve) => this.waiting.push(resolve))
    } else {
      ++this.running
    }
    try {
      return await job()
    } finally {
      // The place goes to the next in line, or is given back.
      const next = this.waiting.shift()
      if (next) next()
      else --this.running
    }
  }
}

// At most `perMinute` requests per user in any 60 s; 0 lets every request
// through. Users quiet for a minute are forgotten.
export class RateLimit {
  private seen = new Map<string, number[]>()
  private lastSweep = 0

  constructor(private perMinute: number, private now: () => number = Date.now) {}

  // The seconds to wait before the next request, or 0 when this one may
  // go (and is counted).
  take(user: string): number {
    if (this.perMinute <= 0) return 0
    const now = this.now()
    if (now - this.lastSweep > 60_000) this.sweep(now)
    const times = (this.seen.get(user) ?? []).filter((t) => now - t < 60_000)
    if (times.length >= this.perMinute) {
      this.seen.set(user, times)
      return Math.max(1, Math.ceil((times[0] + 60_000 - now) / 1000))
    }
    times.push(now)
    this.seen.set(user, times)
    return 0
  }

  private sweep(now: number) {
    this.lastSweep = now
    for (const [user, times] of this.seen) {
      if (times.every((t) => now - t >= 60_000)) this.seen.delete(user)
    }
  }
}
