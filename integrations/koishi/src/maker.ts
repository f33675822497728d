import { Context } from 'koishi'
import { PNG } from 'pngjs'
import { Config } from './config'
import { ComposerService, FaceBox, Made, ScenePart } from './composer-service'
import { fetchPicture, FetchLimits, Picture } from './fetching'
import { UserProblem } from './problems'
import { Source } from './sources'
import { FaceStyle } from './styles'
import { Box, Template } from './templates'

export interface PictureRequest {
  template: Template
  sources: Source[]
  style: FaceStyle
  top?: string
  bottom?: string
}

// The bytes a form adds around its parts and the scene, generously.
const kFormOverhead = 4096

// An avatar in which no face is found (a cartoon, a logo) is used whole,
// cut round with a soft edge.
const kWholeAvatar = { margin: 0, feather: 12 }

// Where the service draws a body left without a place: a click's place
// in the program, its top-left corner at (19, 19) at 0.65 of its size.
const kBodyCorner = 19
const kBodyZoom = 0.65

// A template's caption box, in its body's pixels, on the canvas; the text
// shrinks to fit it.
function caption(text: string | undefined, box: Box | undefined) {
  if (!text || !box) return text || undefined
  const [x, y, w, h] = box
  const at = (v: number) => Math.round(kBodyCorner + v * kBodyZoom)
  return { text, box: [at(x), at(y), Math.max(1, Math.round(w * kBodyZoom)), Math.max(1, Math.round(h * kBodyZoom))], fit: true }
}

// Turns a chat request into scenes for the service and its answers into
// the pictures the chat gets.
export class PictureMaker {
  constructor(private ctx: Context, private service: ComposerService, private config: Config) {}

  private get fetchLimits(): FetchLimits {
    return {
      maxBytes: Math.min(this.config.maxImageSize, this.config.maxRequestSize) * 1048576,
      timeout: this.config.imageTimeout,
      allowLocal: this.config.allowLocalImages,
    }
  }

  // The picture behind `source`, refused here when the service would
  // refuse it: a kind it does not read, more pixels than it takes.
  async picture(source: Source): Promise<Picture> {
    const picture = await fetchPicture(this.ctx, source.url, this.fetchLimits)
    const header = picture.header
    if (header?.kind === 'webp') throw new UserProblem('unsupported')
    if (header && header.width * header.height > this.config.maxPhotoPixels) {
      throw new UserProblem('too-big', { mb: this.config.maxImageSize })
    }
    return picture
  }

  // The face options of a scene's photo face for `picture`: the biggest
  // face found, else the whole avatar; a photo sent on purpose without a
  // face is refused.
  async faceOptions(source: Source, picture: Picture): Promise<Record<string, unknown>> {
    const found: FaceBox[] = await this.service.faces(picture)
    if (found.length) {
      const b = found[0]
      return { 'face-box': [b.x, b.y, b.width, b.height] }
    }
    if (source.kind === 'photo') throw new UserProblem('no-face')
    const w = picture.header?.width ?? 1_000_000, h = picture.header?.height ?? 1_000_000
    return { 'face-box': [0, 0, w, h], ...kWholeAvatar }
  }

  private checkSize(parts: ScenePart[], scene: object) {
    const bytes = parts.reduce((n, p) => n + p.picture.bytes.length + kFormOverhead, JSON.stringify(scene).length + kFormOverhead)
    if (bytes > this.config.maxRequestSize * 1048576) throw new UserProblem('too-big', { mb: this.config.maxRequestSize })
  }

  private checkCaption(text: string | undefined) {
    if (text && [...text].length > this.config.maxCaption) {
      throw new UserProblem('caption-too-long', { max: this.config.maxCaption })
    }
  }

  async make(request: PictureRequest): Promise<Made> {
    const { template } = request
    this.checkCaption(request.top)
    this.checkCaption(request.bottom)
    // The pictures are fetched together from wherever they are; the
    // service is asked one request at a time, so that a job holds one of
    // the bot's places at the service and no more.
    const pictures = await Promise.all(request.sources.map((source) => this.picture(source)))
    const parts: ScenePart[] = []
    const faces: Record<string, unknown>[] = []
    for (const [i, source] of request.sources.entries()) {
      const name = `face${i}`
      parts.push({ name, picture: pictures[i] })
      // Left without a place, each face goes into the body's next free
      // slot, in the order of the message.
      faces.push({ photo: { part: name }, style: request.style, ...await this.faceOptions(source, pictures[i]) })
    }
    const scene: Record<string, unknown> = {
      body: { asset: template.id },
      faces,
      format: template.animated ? 'gif' : 'jpeg',
    }
    const [topBox, bottomBox] = template.captions
    if (request.top) scene.top = caption(request.top, topBox)
    if (request.bottom) scene.bottom = caption(request.bottom, bottomBox)
    this.checkSize(parts, scene)
    return this.service.compose(scene, parts)
  }

  // The face of `source` alone as a PNG with transparency. The service
  // draws on a white canvas; drawn once on white and once over a black
  // ground, the two pictures give each pixel's opacity (the difference)
  // and colour exactly, and the face is cut to its opaque part.
  async sticker(source: Source, style: FaceStyle): Promise<Made> {
    const picture = await this.picture(source)
    const face = { photo: { part: 'photo' }, style, ...await this.faceOptions(source, picture), x: 10, y: 10, zoom: kStickerZoom }
    const common = { faces: [face], format: 'png', width: kStickerCanvas, height: kStickerCanvas }
    const parts = [{ name: 'photo', picture }]
    this.checkSize([...parts, { name: 'ground', picture: { bytes: blackGround() } }], common)
    const onWhite = await this.service.compose(common, parts)
    const onBlack = await this.service.compose({ ...common, body: { part: 'ground', x: 0, y: 0, zoom: 1 } },
      [...parts, { name: 'ground', picture: { bytes: blackGround() } }])
    return { bytes: matte(onWhite.bytes, onBlack.bytes, kStickerCanvas * kFaceReach / 400), type: 'image/png' }
  }
}

// A cut face is at most 600 pixels on its longer side: at this zoom it
// fits on the 400 x 400 canvas, drawn at twice the size so that no pixel
// of it is lost.
const kStickerZoom = 0.63
const kStickerCanvas = 800
// The face ends before this point of the 400-pixel canvas (10 + 600 x
// 0.63); beyond it, near the canvas's edge, the service paints its own
// white border over everything.
const kFaceReach = 390

let ground: Buffer | undefined
function blackGround(): Buffer {
  if (!ground) {
    const png = new PNG({ width: 400, height: 400, colorType: 2 })
    for (let i = 0; i < png.data.length; i += 4) {
      png.data[i] = png.data[i + 1] = png.data[i + 2] = 0
      png.data[i + 3] = 255
    }
    ground = PNG.sync.write(png, { colorType: 2 })
  }
  return ground
}

// Opacity and colour from the same picture over white and over black,
// cut to the pixels that show, looked for in the top-left `reach` square.
export function matte(onWhiteBytes: Buffer, onBlackBytes: Buffer, reach: number): Buffer {
  const white = PNG.sync.read(onWhiteBytes), black = PNG.sync.read(onBlackBytes)
  if (white.width !== black.width || white.height !== black.height) throw new UserProblem('failed', {}, 'sticker sizes differ')
  const width = Math.min(white.width, Math.floor(reach)), height = Math.min(white.height, Math.floor(reach))
  const alpha = new Uint8Array(width * height)
  let left = width, top = height, right = -1, bottom = -1
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const i = (y * white.width + x) * 4
      const through = (white.data[i] - black.data[i] + white.data[i + 1] - black.data[i + 1] + white.data[i + 2] - black.data[i + 2]) / 3
      // Rounding in the two pictures leaves a step or two of noise.
      const a = through >= 253 ? 0 : Math.min(255, Math.max(0, Math.round(255 - through)))
      alpha[y * width + x] = a
      if (a) {
        if (x < left) left = x
        if (x > right) right = x
        if (y < top) top = y
        if (y > bottom) bottom = y
      }
    }
  }
  if (right < 0) throw new UserProblem('failed', {}, 'the sticker is empty')
  const out = new PNG({ width: right - left + 1, height: bottom - top + 1 })
  for (let y = top; y <= bottom; ++y) {
    for (let x = left; x <= right; ++x) {
      const a = alpha[y * width + x]
      const i = (y * white.width + x) * 4, o = ((y - top) * out.width + (x - left)) * 4
      for (let c = 0; c < 3; ++c) out.data[o + c] = a ? Math.min(255, Math.round(black.data[i + c] * 255 / a)) : 0
      out.data[o + 3] = a
    }
  }
  return PNG.sync.write(out)
}
