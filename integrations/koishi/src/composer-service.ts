import { HTTP } from 'koishi'
import { cappedBody, Picture } from './fetching'
import { UserProblem } from './problems'

// The answers of mugsmith-compose --serve that the plugin reads.

export interface Slot { x: number, y: number, width: number, height: number, angle: number }

export interface BodyAsset {
  id: string
  width: number
  height: number
  animated: boolean
  hasFace: boolean
  name?: string
  tags?: string[]
  slots?: Slot[]
  captions?: unknown[]
  style?: string
}

export interface Listing {
  bodies: { category: string, pictures: BodyAsset[] }[]
}

export interface FaceBox { x: number, y: number, width: number, height: number }

export interface Made {
  bytes: Buffer
  type: string
}

// Answers larger than any picture the service makes (2048 x 2048 at most)
// are refused: a wrong endpoint must not fill the bot's memory.
const kMaxAnswer = 48 * 1048576

// One part of a form: a picture's bytes under the name the scene gives it.
export interface ScenePart { name: string, picture: Picture }

export class ComposerService {
  constructor(private http: HTTP, private endpoint: string, private timeout: number) {}

  private url(path: string) {
    return this.endpoint.replace(/\/+$/, '') + path
  }

  private async request(path: string, init: HTTP.RequestConfig): Promise<HTTP.Response<Buffer>> {
    let reply: HTTP.Response<Buffer>
    try {
      reply = await this.http(this.url(path), {
        timeout: this.timeout,
        validateStatus: () => true,
        responseType: cappedBody(kMaxAnswer),
        ...init,
      })
    } catch (e) {
      if (e instanceof UserProblem) throw e
      if (HTTP.Error.is(e) && e.code === 'ETIMEDOUT') throw new UserProblem('slow', {}, String(e))
      throw new UserProblem('unreachable', {}, `${this.endpoint}: ${(e as Error)?.cause ?? e}`)
    }
    if (reply.status >= 400) throw refusal(reply)
    return reply
  }

  async listing(query?: string): Promise<Listing> {
    const path = query ? `/v1/assets?q=${encodeURIComponent(query)}` : '/v1/assets'
    const reply = await this.request(path, { method: 'GET' })
    return JSON.parse(reply.data.toString('utf8'))
  }

  async asset(id: string): Promise<Made> {
    const reply = await this.request(`/v1/assets/${encodeURIComponent(id)}`, { method: 'GET' })
    return { bytes: reply.data, type: reply.headers.get('content-type') ?? 'image/png' }
  }

  // The contact sheet of the bodies matching `query`; undefined where the
  // service has no sheets.
  async sheet(query: string, limit: number): Promise<Made | undefined> {
    try {
      const reply = await this.request(`/v1/sheet?q=${encodeURIComponent(query)}&limit=${limit}`, { method: 'GET' })
      return { bytes: reply.data, type: reply.headers.get('content-type') ?? 'image/jpeg' }
    } catch (e) {
      if (e instanceof UserProblem && e.params.status === 404) return undefined
      throw e
    }
  }

  async faces(photo: Picture): Promise<FaceBox[]> {
    const reply = await this.request('/v1/faces', {
      method: 'POST',
      headers: { 'Content-Type': photo.header?.type ?? 'application/octet-stream' },
      data: photo.bytes,
    })
    return JSON.parse(reply.data.toString('utf8'))
  }

  async compose(scene: object, parts: ScenePart[]): Promise<Made> {
    const form = new FormData()
    form.append('scene', new Blob([JSON.stringify(scene)], { type: 'application/json' }))
    for (const part of parts) {
      form.append(part.name, new Blob([part.picture.bytes], { type: part.picture.header?.type ?? 'application/octet-stream' }), part.name)
    }
    const reply = await this.request('/v1/compose', { method: 'POST', data: form })
    return { bytes: reply.data, type: reply.headers.get('content-type') ?? 'image/jpeg' }
  }
}

// The service's refusal as the user's problem: {"error": {"code", "message"}}.
function refusal(reply: HTTP.Response<Buffer>): UserProblem {
  let code = '', message = ''
  try {
    const error = JSON.parse(reply.data.toString('utf8')).error
    code = String(error?.code ?? '')
    message = String(error?.message ?? '')
  } catch {}
  const detail = `${reply.status} ${code}: ${message}`
  const params = { status: reply.status, code, message }
  if (reply.status === 503) return new UserProblem('busy', params, detail)
  if (reply.status === 504) return new UserProblem('slow', params, detail)
  if (reply.status === 413 || /megapixels/.test(message)) return new UserProblem('too-big', params, detail)
  if (reply.status === 415) return new UserProblem('not-picture', params, detail)
  if (/no face found/.test(message)) return new UserProblem('no-face', params, detail)
  if (code === 'unknown_asset') return new UserProblem('unknown-template', params, detail)
  return new UserProblem('failed', params, detail)
}
