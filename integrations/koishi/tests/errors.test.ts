import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { App } from 'koishi'
import { messages } from '../src/locales/zh-CN'
import { startBot } from './support/bot'
import { FileServer, Service, startFileServer, startService, startSilentServer } from './support/servers'
import { cartoonAvatar, landscape, photo, imageOf } from './support/pictures'
import { bodies, pandaId } from './support/scenes'

const say = messages.mugsmith

// A PNG header that claims 10000 x 10000 pixels, with no pixels after it.
function hugePngHeader() {
  const b = Buffer.alloc(33)
  Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]).copy(b, 0)
  b.writeUInt32BE(13, 8)
  b.write('IHDR', 12, 'latin1')
  b.writeUInt32BE(10000, 16)
  b.writeUInt32BE(10000, 20)
  b[24] = 8; b[25] = 6
  return b
}

describe('errors are answered in the user\'s words', () => {
  let service: Service, files: FileServer, app: App, strict: App
  let panda = ''

  before(async () => {
    service = await startService(['--workers', '2'])
    files = await startFileServer({
      '/landscape.png': { bytes: landscape(), type: 'image/png' },
      '/text.png': { bytes: Buffer.from('this is no picture at all, only words'), type: 'image/png' },
      '/big.png': { bytes: Buffer.concat([cartoonAvatar(), Buffer.alloc(300_000, 7)]), type: 'image/png', chunked: true },
      '/huge-header.png': { bytes: hugePngHeader(), type: 'image/png' },
      '/sticker.webp': { bytes: Buffer.from('RIFF\x24\x00\x00\x00WEBPVP8L\x18\x00\x00\x00\x2f\x3f\xc0\x0f\x00\x00\x00\x00', 'latin1'), type: 'image/webp' },
      '/grace.jpg': { bytes: photo('grace_hopper_512x512.jpg'), type: 'image/jpeg' },
    })
    app = await startBot({ endpoint: service.endpoint, maxImageSize: 0.2, perUserPerMinute: 3 })
    strict = await startBot({ endpoint: service.endpoint, allowLocalImages: false })
    panda = (await bodies(service.endpoint)).find((b) => b.id === pandaId)!.label
  })
  after(async () => {
    await app.stop()
    await strict.stop()
    await files.close()
    await service.stop()
  })

  const cases: [string, (f: FileServer, panda: string) => string, string | RegExp][] = [
    ['a photo with no face', (f, panda) => `做图 ${panda} <img src="${f.url('/landscape.png')}"/>`, '没找到脸，换一张正脸照片试试'],
    ['an unknown template, with the closest names', () => '做图 熊猫人9', /^没有叫「熊猫人9」的模板。是不是想找：熊猫人/],
    ['a category with a name that is not in it', () => '做图 熊猫人 飞天 好', /^没有叫「熊猫人 飞天」的模板。是不是想找：熊猫人/],
    ['no template named', () => '做图', /^要说做哪个模板，比如：做图 \S/],
    ['bytes that are no picture', (f, panda) => `做图 ${panda} <img src="${f.url('/text.png')}"/>`, say['not-picture']],
    ['a picture over the size cap, sent without a length', (f, panda) => `做图 ${panda} <img src="${f.url('/big.png')}"/>`, say['too-big'].replace('{mb}', '0.2')],
    ['a picture whose header has too many pixels', (f, panda) => `做图 ${panda} <img src="${f.url('/huge-header.png')}"/>`, say['too-big'].replace('{mb}', '0.2')],
    ['a kind of picture the service does not read', (f, panda) => `做图 ${panda} <img src="${f.url('/sticker.webp')}"/>`, say.unsupported],
    ['a picture that is not there', (f, panda) => `做图 ${panda} <img src="${f.url('/gone.png')}"/>`, say['image-unavailable']],
    ['a picture from the bot\'s own files', (f, panda) => `做图 ${panda} <img src="file:///etc/passwd"/>`, say['image-unavailable']],
    ['a caption longer than allowed', (f, panda) => `做图 ${panda} ${'长'.repeat(201)} <img src="${f.url('/grace.jpg')}"/>`, say['caption-too-long'].replace('{max}', '200')],
    ['an unknown style', (f, panda) => `做图 ${panda} -s 油画 <img src="${f.url('/grace.jpg')}"/>`, say['unknown-style'].replace('{style}', '油画')],
  ]
  for (const [name, message, expected] of cases) {
    it(name, async () => {
      // Each case is its own user: the rate limit is tested on its own.
      const [reply, ...more] = await app.mock.client(`user-${name}`, 'group').receive(message(files, panda))
      if (typeof expected === 'string') assert.equal(reply, expected)
      else assert.match(reply, expected)
      assert.equal(more.length, 0)
    })
  }

  it('a picture on a loopback address, unless the operator allows it', async () => {
    const [reply] = await strict.mock.client('ivan', 'group').receive(`做图 ${panda} <img src="${files.url('/grace.jpg')}"/>`)
    assert.equal(reply, say['image-unavailable'])
  })

  it('a picture host that never answers: the unavailable message when the picture\'s timeout runs out', async () => {
    const silent = await startSilentServer()
    const impatient = await startBot({ endpoint: service.endpoint, imageTimeout: 800, waitNotice: 60000 })
    try {
      const started = Date.now()
      const replies = await impatient.mock.client('nina', 'group').receive(`做图 ${panda} <img src="${silent.endpoint}/avatar.png"/>`)
      const took = Date.now() - started
      assert.deepEqual(replies, [say['image-unavailable']])
      assert.ok(took >= 700 && took < 3000, `answered after ${took} ms`)
    } finally {
      await impatient.stop()
      await silent.close()
    }
  })

  it('more requests in a minute than a user may make', async () => {
    const client = app.mock.client('judy', 'group')
    for (let i = 0; i < 3; ++i) assert.match((await client.receive('做图 熊猫人9'))[0], /^没有叫/)
    assert.match((await client.receive(`做图 ${panda}`))[0], /^做得太快啦，\d+ 秒后再来$/)
    // Another user is not held up.
    assert.match((await app.mock.client('kate', 'group').receive('做图 熊猫人9'))[0], /^没有叫/)
  })
})

describe('a service that cannot answer', () => {
  it('stopped: the unreachable message, well within the timeout', async () => {
    const service = await startService()
    const files = await startFileServer({ '/grace.jpg': { bytes: photo('grace_hopper_512x512.jpg'), type: 'image/jpeg' } })
    const app = await startBot({ endpoint: service.endpoint, timeout: 5000 })
    try {
      const client = app.mock.client('leo', 'group')
      const panda = (await bodies(service.endpoint)).find((b) => b.id === pandaId)!.label
      const message = `做图 ${panda} <img src="${files.url('/grace.jpg')}"/>`
      imageOf((await client.receive(message)).at(-1))
      await service.stop()
      const started = Date.now()
      assert.deepEqual(await client.receive(message), [say.unreachable])
      assert.ok(Date.now() - started < 5000)
    } finally {
      await app.stop()
      await files.close()
      await service.stop()
    }
  })

  it('hung: the slow message when the timeout runs out', async () => {
    const silent = await startSilentServer()
    const app = await startBot({ endpoint: silent.endpoint, timeout: 1500, waitNotice: 60000 })
    try {
      const started = Date.now()
      assert.deepEqual(await app.mock.client('mia', 'group').receive('做图 熊猫人1'), [say.slow])
      const took = Date.now() - started
      assert.ok(took >= 1400 && took < 4000, `answered after ${took} ms`)
    } finally {
      await app.stop()
      await silent.close()
    }
  })

  it('busy: the busy message for what the service refuses, pictures for the rest', async () => {
    const service = await startService(['--workers', '1', '--queue', '1'])
    const files = await startFileServer({ '/grace.jpg': { bytes: photo('grace_hopper_512x512.jpg'), type: 'image/jpeg' } })
    const app = await startBot({ endpoint: service.endpoint, concurrency: 8 })
    try {
      const panda = (await bodies(service.endpoint)).find((b) => b.id === pandaId)!.label
      const answers = await Promise.all(Array.from({ length: 8 }, (_, i) =>
        app.mock.client(`crowd${i}`, 'group').receive(`做图 ${panda} <img src="${files.url('/grace.jpg')}"/>`)))
      const last = answers.map((a) => a.at(-1) ?? '')
      const busy = last.filter((a) => a === say.busy).length
      const pictures = last.filter((a) => a.startsWith('<img')).length
      assert.equal(busy + pictures, 8, JSON.stringify(last.map((a) => a.slice(0, 40))))
      assert.ok(busy >= 1, 'some were refused')
      assert.ok(pictures >= 1, 'some were made')
    } finally {
      await app.stop()
      await files.close()
      await service.stop()
    }
  })
})
