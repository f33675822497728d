import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { App } from 'koishi'
import { messages } from '../src/locales/zh-CN'
import { startBot } from './support/bot'
import { CountingProxy, FileServer, Service, startCountingProxy, startFileServer, startService } from './support/servers'
import { decode, imageOf, photo } from './support/pictures'
import { bodies } from './support/scenes'

describe('many users at once', () => {
  let service: Service, proxy: CountingProxy, files: FileServer, app: App, names: string[]

  before(async () => {
    service = await startService(['--workers', '4'])
    proxy = await startCountingProxy(service.endpoint)
    files = await startFileServer({ '/grace.jpg': { bytes: photo('grace_hopper_512x512.jpg'), type: 'image/jpeg' } })
    app = await startBot({ endpoint: proxy.endpoint, concurrency: 2, waitNotice: 300 })
    app.command('ping').action(() => 'pong')
    names = (await bodies(service.endpoint)).filter((b) => !b.animated).map((b) => b.label)
  })
  after(async () => {
    await app.stop()
    await files.close()
    await proxy.close()
    await service.stop()
  })

  it('20 users with a line of 2 all get their pictures, and the bot answers meanwhile', async (t) => {
    const started = Date.now()
    const done: number[] = []
    const answers = Promise.all(Array.from({ length: 20 }, async (_, i) => {
      const replies = await app.mock.client(`user${i}`, `group${i % 3}`)
        
        .receive(`做图 ${names[i % names.length]} 第${i}张 <img src="${files.url('/grace.jpg')}"/>`)
      done.push(Date.now() - started)
      return replies
    }))
    // Asked while the pictures are being made, answered before they are all done.
    await new Promise((r) => setTimeout(r, 50))
    const pingAt = Date.now()
    assert.deepEqual(await app.mock.client('other', 'group0').receive('ping'), ['pong'])
    const pingTook = Date.now() - pingAt
    const all = await answers
    assert.ok(pingTook < 1000, `ping answered in ${pingTook} ms`)
    assert.ok(Math.max(...done) > pingAt - started + pingTook, 'the pictures were still being made')
    for (const replies of all) {
      const picture = decode(imageOf(replies.at(-1)).bytes)
      assert.equal(picture.width, 400)
      // Only a word to wait may come before the picture.
      for (const r of replies.slice(0, -1)) assert.equal(r, messages.mugsmith.wait)
    }
    assert.ok(proxy.most <= 2, `at most 2 requests at once reached the service (${proxy.most})`)
    assert.equal(proxy.total, 40, 'one face search and one picture per user')
    const waited = all.filter((r) => r.length === 2).length
    t.diagnostic(`ping answered in ${pingTook} ms; pictures done after ${Math.min(...done)} to ${Math.max(...done)} ms; ` +
      `${waited} told to wait; at most ${proxy.most} requests at once`)
    assert.ok(waited >= 1, 'the last in line were told to wait')
  })
})
