import { readFileSync } from 'node:fs'
import { resolve } from 'node:path'
import jpeg from 'jpeg-js'
import { GifReader } from 'omggif'
import { PNG } from 'pngjs'

export const sourceRoot = resolve(__dirname, '../../../../..')

export function photo(name: string): Buffer {
  return readFileSync(resolve(sourceRoot, 'tests/faces/photos', name))
}

export interface Pixels {
  width: number
  height: number
  data: Uint8Array  // RGBA
  type: string
  frames: number
}

// The picture of an answer's first image element.
export function imageOf(reply: string | undefined): { type: string, bytes: Buffer } {
  const m = /<img src="data:([^;"]+);base64,([^"]+)"/.exec(reply ?? '')
  if (!m) throw new Error(`no image in the answer: ${String(reply).slice(0, 200)}`)
  return { type: m[1], bytes: Buffer.from(m[2], 'base64') }
}

export function decode(bytes: Buffer): Pixels {
  if (bytes[0] === 0xff && bytes[1] === 0xd8) {
    const j = jpeg.decode(bytes, { useTArray: true, formatAsRGBA: true })
    return { width: j.width, height: j.height, data: j.data, type: 'image/jpeg', frames: 1 }
  }
  if (bytes.toString('latin1', 1, 4) === 'PNG') {
    const p = PNG.sync.read(bytes)
    return { width: p.width, height: p.height, data: new Uint8Array(p.data), type: 'image/png', frames: 1 }
  }
  if (bytes.toString('latin1', 0, 3) === 'GIF') {
    const g = new GifReader(new Uint8Array(bytes))
    const data = new Uint8Array(g.width * g.height * 4)
    g.decodeAndBlitFrameRGBA(0, data)
    return { width: g.width, height: g.height, data, type: 'image/gif', frames: g.numFrames() }
  }
  throw new Error('not a picture this test reads')
}

export function at(p: Pixels, x: number, y: number): [number, number, number, number] {
  const i = (Math.round(y) * p.width + Math.round(x)) * 4
  return [p.data[i], p.data[i + 1], p.data[i + 2], p.data[i + 3]]
}

// A PNG made by the test: `paint(x, y)` gives each pixel's RGBA.
export function png(width: number, height: number, paint: (x: number, y: number) => [number, number, number, number]): Buffer {
  const p = new PNG({ width, height })
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const [r, g, b, a] = paint(x, y)
      const i = (y * width + x) * 4
      p.data[i] = r; p.data[i + 1] = g; p.data[i + 2] = b; p.data[i + 3] = a
    }
  }
  return PNG.sync.write(p)
}

// A cartoon avatar with no face a detector finds: a red disc on yellow.
export const cartoonAvatar = () => png(200, 200, (x, y) => (x - 100) ** 2 + (y - 100) ** 2 < 80 ** 2 ? [230, 20, 20, 255] : [250, 220, 40, 255])

// A photo without a face: a sky over a field.
export const landscape = () => png(320, 240, (x, y) => y < 140 ? [110, 170, 240 - (y >> 2), 255] : [60, 140 + (x % 40), 50, 255])

export function isRed([r, g, b]: number[]) { return r > 180 && g < 90 && b < 90 }

// The fraction of the pixels in a box for which `test` holds.
export function share(p: Pixels, box: { x: number, y: number, width: number, height: number }, test: (px: number[]) => boolean) {
  let hit = 0, all = 0
  for (let y = Math.max(0, Math.floor(box.y)); y < Math.min(p.height, box.y + box.height); ++y) {
    for (let x = Math.max(0, Math.floor(box.x)); x < Math.min(p.width, box.x + box.width); ++x) {
      ++all
      if (test(at(p, x, y))) ++hit
    }
  }
  return all ? hit / all : 0
}
