import { decode, Pixels } from './pictures'

// The service asked directly, as the plugin does not: the reference
// pictures the tests compare the plugin's answers with.
export async function composeDirect(endpoint: string, scene: object): Promise<Pixels> {
  const reply = await fetch(`${endpoint}/v1/compose`, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(scene),
  })
  if (!reply.ok) throw new Error(`the service answered ${reply.status}: ${await reply.text()}`)
  return decode(Buffer.from(await reply.arrayBuffer()))
}

export interface Slot { x: number, y: number, width: number, height: number, angle: number }
export interface Body {
  id: string, width: number, height: number, animated: boolean, hasFace: boolean, name?: string, slots?: Slot[]
  captions?: number[][]
  style?: string
  category: string
  label: string  // what a user types for it
}

export async function bodies(endpoint: string): Promise<Body[]> {
  const listing = await (await fetch(`${endpoint}/v1/assets`)).json() as { bodies: { category: string, pictures: Body[] }[] }
  return listing.bodies.flatMap((c) => c.pictures.map((p) => ({
    ...p,
    category: c.category,
    label: p.name ?? `${c.category} ${p.hasFace ? '有脸' : ''}${/([^/]+)\.\w+$/.exec(p.id)![1]}`,
  })))
}

export const pandaId = 'body/熊猫人/no face/1.png'

function box(p: Pixels, test: (i: number) => boolean) {
  let left = p.width, top = p.height, right = -1, bottom = -1
  for (let y = 0; y < p.height; ++y) {
    for (let x = 0; x < p.width; ++x) {
      if (!test((y * p.width + x) * 4)) continue
      left = Math.min(left, x); right = Math.max(right, x); top = Math.min(top, y); bottom = Math.max(bottom, y)
    }
  }
  return { left, top, right, bottom }
}

// Where the service drew a body on its own: the box of its opaque pixels
// in the asset against the box of the non-white pixels in the picture.
export async function bodyPlacement(endpoint: string, id: string) {
  const asset = decode(Buffer.from(await (await fetch(`${endpoint}/v1/assets/${encodeURIComponent(id)}`)).arrayBuffer()))
  const drawn = await composeDirect(endpoint, { body: { asset: id }, format: 'png' })
  const a = box(asset, (i) => asset.data[i + 3] > 128)
  const d = box(drawn, (i) => drawn.data[i] < 200 || drawn.data[i + 1] < 200 || drawn.data[i + 2] < 200)
  const zoom = (d.right - d.left) / (a.right - a.left)
  return { x: d.left - a.left * zoom, y: d.top - a.top * zoom, zoom, alone: drawn }
}

// The pixels of `made` that differ from `alone` (the body without faces).
export function changed(made: Pixels, alone: Pixels, tolerance = 60) {
  return (x: number, y: number) => {
    const i = (y * made.width + x) * 4
    return Math.abs(made.data[i] - alone.data[i]) + Math.abs(made.data[i + 1] - alone.data[i + 1]) +
      Math.abs(made.data[i + 2] - alone.data[i + 2]) > tolerance
  }
}

// The centre of the changed pixels and the share of a box's pixels that
// changed.
export function changes(made: Pixels, alone: Pixels) {
  const differs = changed(made, alone)
  let n = 0, sx = 0, sy = 0
  for (let y = 0; y < made.height; ++y) {
    for (let x = 0; x < made.width; ++x) if (differs(x, y)) { ++n; sx += x; sy += y }
  }
  return {
    count: n,
    centre: { x: sx / n, y: sy / n },
    shareIn(b: { x: number, y: number, width: number, height: number }) {
      let hit = 0, all = 0
      for (let y = Math.ceil(b.y); y < b.y + b.height; ++y) {
        for (let x = Math.ceil(b.x); x < b.x + b.width; ++x) { ++all; if (differs(x, y)) ++hit }
      }
      return all ? hit / all : 0
    },
  }
}
