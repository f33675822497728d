import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { cpSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { App } from 'koishi'
import { startBot } from './support/bot'
import { FileServer, Service, startFileServer, startService } from './support/servers'
import { cartoonAvatar, decode, imageOf, isRed, photo, png, Pixels, share, sourceRoot } from './support/pictures'
import { Body, bodies, bodyPlacement, changes, composeDirect, pandaId, Slot } from './support/scenes'

const grace = photo('grace_hopper_512x512.jpg')
// A caption in a template's box: the box is in the body's pixels, and a
// body left without a place is drawn at (19, 19) at 0.65 (README).
function captionOf(text: string, box?: number[]) {
  if (!box) return text
  const [x, y, w, h] = box
  return { text, box: [Math.round(19 + x * 0.65), Math.round(19 + y * 0.65), Math.round(w * 0.65), Math.round(h * 0.65)], fit: true }
}
const lastImage = (replies: string[]) => decode(imageOf(replies[replies.length - 1]).bytes)

describe('做图', () => {
  let service: Service, files: FileServer, app: App, panda: Body, slotted: Body | undefined
  let alone: Pixels

  before(async () => {
    service = await startService(['--workers', '2'])
    files = await startFileServer({
      '/grace.jpg': { bytes: grace, type: 'image/jpeg' },
      '/friend.png': { bytes: cartoonAvatar(), type: 'image/png' },
      '/own.png': { bytes: png(160, 160, () => [20, 40, 230, 255]), type: 'image/png' },
    })
    app = await startBot({ endpoint: service.endpoint }, { friend: files.url('/friend.png') })
    const all = await bodies(service.endpoint)
    panda = all.find((b) => b.id === pandaId)!
    slotted = all.find((b) => b.slots?.length)
    alone = await composeDirect(service.endpoint, { body: { asset: panda.id } })
  })
  after(async () => {
    await app.stop()
    await files.close()
    await service.stop()
  })

  it('with a photo answers the template with the face and the captions, as the scene a bot would send by hand', async () => {
    const client = app.mock.client('alice', 'group')
    const replies = await client.receive(`做图 ${panda.label} 我就静静地看着你 <img src="${files.url('/grace.jpg')}"/> 不说话`)
    const { type, bytes } = imageOf(replies.at(-1))
    assert.equal(type, 'image/jpeg')
    const made = decode(bytes)
    assert.equal(made.width, 400)
    assert.equal(made.height, 400)
    const [face] = await (await fetch(`${service.endpoint}/v1/faces`, { method: 'POST', body: grace, headers: { 'Content-Type': 'image/jpeg' } })).json() as { x: number, y: number, width: number, height: number }[]
    const byHand = await composeDirect(service.endpoint, {
      body: { asset: panda.id },
      faces: [{ photo: { data: grace.toString('base64') }, style: panda.style ?? 'colour', 'face-box': [face.x, face.y, face.width, face.height] }],
      top: captionOf('我就静静地看着你', panda.captions?.[0]), bottom: captionOf('不说话', panda.captions?.[1]), format: 'jpeg',
    })
    assert.ok(changes(made, byHand).count < 50, 'the same picture as the scene sent by hand')
    assert.ok(changes(made, alone).count > 3000, 'a face and captions over the body')
  })

  it('puts the face into the template\'s slot', async (t) => {
    if (!slotted) return t.skip('the service lists no face slots (GET /v1/assets has no "slots")')
    const client = app.mock.client('bob', 'group')
        const made = lastImage(await client.receive(`做图 ${slotted.label} -s 原色 <img src="${files.url('/grace.jpg')}"/>`))
    const place = await bodyPlacement(service.endpoint, slotted.id)
    const slot: Slot = slotted.slots![0]
    const centre = { x: place.x + slot.x * place.zoom, y: place.y + slot.y * place.zoom }
    const w = slot.width * place.zoom, h = slot.height * place.zoom
    const c = changes(made, place.alone)
    assert.ok(Math.hypot(c.centre.x - centre.x, c.centre.y - centre.y) < 0.15 * w,
      `the face's centre ${JSON.stringify(c.centre)} is the slot's ${JSON.stringify(centre)}`)
    assert.ok(c.shareIn({ x: centre.x - w * 0.3, y: centre.y - h * 0.3, width: w * 0.6, height: h * 0.6 }) > 0.8,
      'the face covers the middle of the slot')
  })

  it('with a mention uses the mentioned user\'s avatar, whole and cut round when it has no face', async () => {
    const client = app.mock.client('dave', 'group')
    const before = files.hits.get('/friend.png') ?? 0
    const made = lastImage(await client.receive(`做图 ${panda.label} -s 原色 <at id="friend"/>`))
    assert.equal(files.hits.get('/friend.png'), before + 1)
    const red = share(made, { x: 0, y: 0, width: 400, height: 400 }, isRed)
    assert.ok(red > 0.01, `the avatar's red disc is on the picture (${red})`)
    // Cut round: the corners of the square avatar (yellow) are left out.
    const yellow = share(made, { x: 0, y: 0, width: 400, height: 400 }, ([r, g, b]) => r > 200 && g > 170 && b < 100)
    assert.ok(yellow < red / 2, `little of the avatar's yellow corners (${yellow} against ${red})`)
  })

  it('with nothing given uses the sender\'s own avatar; a reply uses the quoted picture, else its author\'s avatar', async () => {
    const client = app.mock.client('erin', 'group')
    client.event.user!.avatar = files.url('/own.png')
    const own = lastImage(await client.receive(`做图 ${panda.label} -s 原色`))
    assert.ok(share(own, { x: 0, y: 0, width: 400, height: 400 }, ([r, g, b]) => b > 180 && r < 80 && g < 100) > 0.01,
      'the sender\'s blue avatar')
    const before = files.hits.get('/grace.jpg') ?? 0
    const quoted = lastImage(await client.receive(`<quote id="7"><img src="${files.url('/grace.jpg')}"/></quote>做图 ${panda.label} -s 原色`))
    assert.equal(files.hits.get('/grace.jpg'), before + 1)
    assert.ok(changes(quoted, own).count > 2000, 'the quoted photo, not the avatar')
    const answered = lastImage(await client.receive(`<quote id="8"><author id="friend"/>在吗</quote>做图 ${panda.label} -s 原色`))
    assert.ok(share(answered, { x: 0, y: 0, width: 400, height: 400 }, isRed) > 0.01, 'the quoted author\'s avatar')
  })

  it('reads pictures as the adapters give them: <image url> as well as <img src>; a chat emoji is no photo', async () => {
    const client = app.mock.client('hank', 'group')
    const grace = files.hits.get('/grace.jpg') ?? 0, friend = files.hits.get('/friend.png') ?? 0
    const made = lastImage(await client.receive(
      `做图 ${panda.label} <face id="14"><img src="${files.url('/friend.png')}"/></face><image url="${files.url('/grace.jpg')}"/>`))
    assert.equal(files.hits.get('/grace.jpg'), grace + 1)
    assert.equal(files.hits.get('/friend.png') ?? 0, friend)
    assert.ok(changes(made, alone).count > 2000)
  })

  it('gives the face the style asked for, else the template\'s', async () => {
    const client = app.mock.client('frank', 'group')
    const greyShare = (p: Pixels) => {
      const c = changes(p, alone)
      let grey = 0, all = 0
      for (let i = 0; i < p.data.length; i += 4) {
        const j = i / 4, x = j % p.width, y = Math.floor(j / p.width)
        if (Math.hypot(x - c.centre.x, y - c.centre.y) > 30) continue
        ++all
        if (Math.abs(p.data[i] - p.data[i + 1]) < 25 && Math.abs(p.data[i + 1] - p.data[i + 2]) < 25) ++grey
      }
      return grey / all
    }
    const colour = lastImage(await client.receive(`做图 ${panda.label} -s 原色 <img src="${files.url('/grace.jpg')}"/>`))
    const ink = lastImage(await client.receive(`做图 ${panda.label} -s 墨线 <img src="${files.url('/grace.jpg')}"/>`))
    assert.ok(greyShare(colour) < 0.8, 'the colour face has colours')
    assert.ok(greyShare(ink) > 0.97, 'the ink face is black and white')
    // Without -s, the template's own style.
    const own = lastImage(await client.receive(`做图 ${panda.label} <img src="${files.url('/grace.jpg')}"/>`))
    const theirs = panda.style === 'ink' ? ink : colour
    if (!panda.style || panda.style === 'ink' || panda.style === 'colour') assert.ok(changes(own, theirs).count < 50)
  })
})

describe('做图 with templates of the test\'s own', () => {
  let service: Service, files: FileServer, app: App, folder: string, moving: Body
  before(async () => {
    folder = mkdtempSync(join(tmpdir(), 'mugsmith-koishi-'))
    mkdirSync(join(folder, 'body/动图/no face'), { recursive: true })
    mkdirSync(join(folder, 'face/开心'), { recursive: true })
    cpSync(resolve(sourceRoot, 'starter/cache/face/开心/7.gif'), join(folder, 'body/动图/no face/1.gif'))
    cpSync(resolve(sourceRoot, 'starter/cache/face/开心/1.png'), join(folder, 'face/开心/1.png'))
    // A body with two slots, given by a template file: the head and the belly.
    mkdirSync(join(folder, 'body/双人/no face'), { recursive: true })
    cpSync(resolve(sourceRoot, 'starter/cache/body/熊猫人/no face/1.png'), join(folder, 'body/双人/no face/1.png'))
    writeFileSync(join(folder, 'body/双人/no face/1.json'), JSON.stringify({
      name: '双人 头和肚子',
      slots: [{ x: 280, y: 122, width: 154, height: 142, angle: 0 }, { x: 280, y: 330, width: 90, height: 110, angle: 0 }],
    }))
    service = await startService(['--assets', folder])
    files = await startFileServer({
      '/friend.png': { bytes: cartoonAvatar(), type: 'image/png' },
      '/grace.jpg': { bytes: grace, type: 'image/jpeg' },
    })
    app = await startBot({ endpoint: service.endpoint }, { friend: files.url('/friend.png') })
    moving = (await bodies(service.endpoint)).find((b) => b.animated)!
  })
  after(async () => {
    await app.stop()
    await files.close()
    await service.stop()
    rmSync(folder, { recursive: true, force: true })
  })

  it('fills several slots from several pictures and mentions', async (t) => {
    const twoSlots = (await bodies(service.endpoint)).find((b) => (b.slots?.length ?? 0) >= 2)
    if (!twoSlots) return t.skip('the service lists no face slots (GET /v1/assets has no "slots")')
    const client = app.mock.client('carol', 'group')
    const made = lastImage(await client.receive(`做图 ${twoSlots.label} -s 原色 <img src="${files.url('/grace.jpg')}"/> <at id="friend"/>`))
    const place = await bodyPlacement(service.endpoint, twoSlots.id)
    const [first, second] = twoSlots.slots!.map((s) => ({
      x: place.x + (s.x - s.width * 0.3) * place.zoom, y: place.y + (s.y - s.height * 0.3) * place.zoom,
      width: s.width * 0.6 * place.zoom, height: s.height * 0.6 * place.zoom,
    }))
    assert.ok(changes(made, place.alone).shareIn(first) > 0.8, 'the photo\'s face in the first slot')
    assert.ok(share(made, second, isRed) > 0.5, 'the mentioned user\'s avatar in the second slot')
  })

  it('answers a GIF that moves', async () => {
    const client = app.mock.client('gina', 'group')
    const { type, bytes } = imageOf((await client.receive(`做图 ${moving.label} <at id="friend"/>`)).at(-1))
    assert.equal(type, 'image/gif')
    assert.ok(decode(bytes).frames > 1)
  })
})
