import { describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import { resolve } from 'node:path'
import { readPictureHeader } from '../src/picture-header'
import { JobQueue, RateLimit } from '../src/limits'
import { UserProblem } from '../src/problems'
import { sourceRoot } from './support/pictures'

describe('picture headers', () => {
  const corpus = (path: string) => readFileSync(resolve(sourceRoot, 'tests/platform/corpus', path))
  const table: [string, Buffer, string | undefined, number?, number?][] = [
    ['baseline JPEG', corpus('libjpeg-turbo/testorig.jpg'), 'jpeg', 227, 149],
    ['progressive JPEG', corpus('libjpeg-turbo/testimgint.jpg'), 'jpeg', 227, 149],
    ['arithmetic-coded JPEG', corpus('libjpeg-turbo/testimgari.jpg'), 'jpeg', 227, 149],
    ['CMYK JPEG', readFileSync(resolve(sourceRoot, 'tests/faces/photos/cmyk.jpg')), 'jpeg', 48, 32],
    ['PNG', corpus('libjpeg-turbo/vgl_5674_0098.png'), 'png', 120, 96],
    ['BMP', corpus('libjpeg-turbo/shira_bird8.bmp'), 'bmp', 192, 144],
    ['moving GIF', corpus('giflib/fire.gif'), 'gif', 30, 60],
    ['lossless WebP', Buffer.from('RIFF\x24\x00\x00\x00WEBPVP8L\x18\x00\x00\x00\x2f\x3f\xc0\x0f\x00', 'latin1'), 'webp', 64, 64],
    ['a JPEG cut before its frame', corpus('libjpeg-turbo/testorig.jpg').subarray(0, 20), undefined],
    ['words', Buffer.from('GIF is a word, not a picture'), undefined],
    ['nothing', Buffer.alloc(0), undefined],
  ]
  for (const [name, bytes, kind, width, height] of table) {
    it(name, () => {
      const h = readPictureHeader(bytes)
      assert.deepEqual(h && [h.kind, h.width, h.height], kind && [kind, width, height])
    })
  }
})

describe('the bot\'s line', () => {
  it('runs at most `concurrency` jobs at once, in arrival order, and refuses beyond the waiting places', async () => {
    const queue = new JobQueue(2, 3)
    let running = 0, most = 0
    const order: number[] = []
    const gates: (() => void)[] = []
    const job = (i: number) => queue.run(async () => {
      order.push(i)
      most = Math.max(most, ++running)
      await new Promise<void>((r) => gates.push(r))
      --running
      return i
    })
    const jobs = [0, 1, 2, 3, 4].map(job)
    await assert.rejects(job(5), (e: unknown) => e instanceof UserProblem && e.problem === 'busy')
    assert.equal(queue.queued, 3)
    while (order.length < 5 || gates.length) {
      await new Promise((r) => setImmediate(r))
      gates.shift()?.()
    }
    assert.deepEqual(await Promise.all(jobs), [0, 1, 2, 3, 4])
    assert.deepEqual(order, [0, 1, 2, 3, 4])
    assert.equal(most, 2)
    assert.equal(queue.active, 0)
  })

  it('gives the place on when a job fails', async () => {
    const queue = new JobQueue(1, 5)
    const failing = queue.run(async () => { throw new Error('boom') })
    const next = queue.run(async () => 'next')
    await assert.rejects(failing)
    assert.equal(await next, 'next')
    assert.equal(queue.active, 0)
  })
})

describe('the rate limit', () => {
  it('lets `perMinute` requests through in any 60 s and says how long to wait', () => {
    let now = 1_000_000
    const limit = new RateLimit(3, () => now)
    for (let i = 0; i < 3; ++i, now += 10_000) assert.equal(limit.take('a'), 0)
    assert.equal(limit.take('a'), 30)  // the first was 30 s ago
    assert.equal(limit.take('b'), 0)
    now += 30_000
    assert.equal(limit.take('a'), 0)
    assert.equal(new RateLimit(0, () => now).take('a'), 0)
  })
})
