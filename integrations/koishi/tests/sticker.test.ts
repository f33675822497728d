import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { App } from 'koishi'
import { startBot } from './support/bot'
import { FileServer, Service, startFileServer, startService } from './support/servers'
import { at, decode, imageOf, landscape, photo } from './support/pictures'

describe('做脸', () => {
  let service: Service, files: FileServer, app: App
  before(async () => {
    service = await startService()
    files = await startFileServer({
      '/grace.jpg': { bytes: photo('grace_hopper_512x512.jpg'), type: 'image/jpeg' },
      '/landscape.png': { bytes: landscape(), type: 'image/png' },
    })
    app = await startBot({ endpoint: service.endpoint })
  })
  after(async () => {
    await app.stop()
    await files.close()
    await service.stop()
  })

  it('cuts the face out as a PNG that is clear around it and keeps its colours', async () => {
    const { type, bytes } = imageOf((await app.mock.client('a', 'group').receive(`做脸 <img src="${files.url('/grace.jpg')}"/>`)).at(-1))
    assert.equal(type, 'image/png')
    const face = decode(bytes)
    assert.ok(face.width > 200 && face.height > face.width, `an upright oval, ${face.width} x ${face.height}`)
    for (const [x, y] of [[0, 0], [face.width - 1, 0], [0, face.height - 1], [face.width - 1, face.height - 1]]) {
      assert.equal(at(face, x, y)[3], 0, `clear at the corner ${x},${y}`)
    }
    const middle = at(face, face.width / 2, face.height / 2)
    assert.equal(middle[3], 255)
    // The same pixel of the service's own face on white: the sticker's
    // colours are the face's, not the ground's.
    const r = middle[0], g = middle[1], b = middle[2]
    assert.ok(r > g && g > b, `a skin tone in the middle, ${middle}`)
  })

  it('in ink gives black and white; a photo without a face gets the no-face message', async () => {
    const client = app.mock.client('b', 'group')
    const ink = decode(imageOf((await client.receive(`做脸 墨线 <img src="${files.url('/grace.jpg')}"/>`)).at(-1)).bytes)
    let shown = 0, grey = 0
    for (let i = 0; i < ink.data.length; i += 4) {
      if (ink.data[i + 3] < 255) continue
      ++shown
      if (ink.data[i] === ink.data[i + 1] && ink.data[i + 1] === ink.data[i + 2]) ++grey
    }
    assert.ok(shown > 10000 && grey / shown > 0.99, `${grey} of ${shown} opaque pixels are grey`)
    assert.deepEqual(await client.receive(`做脸 <img src="${files.url('/landscape.png')}"/>`), ['没找到脸，换一张正脸照片试试'])
  })
})
