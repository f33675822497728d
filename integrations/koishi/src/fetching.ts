import { Context, HTTP } from 'koishi'
import { readPictureHeader, PictureHeader } from './picture-header'
import { UserProblem } from './problems'

export interface Picture {
  bytes: Buffer
  header?: PictureHeader
}

export interface FetchLimits {
  maxBytes: number
  timeout: number
  allowLocal: boolean
}

// A reply's body read up to `maxBytes`: the size a server announces is
// not believed, the bytes are counted as they come and the connection is
// dropped at the first byte too many.
export function cappedBody(maxBytes: number): HTTP.Decoder<Buffer> {
  return async (raw) => {
    const announced = Number(raw.headers.get('content-length'))
    if (announced > maxBytes) {
      await raw.body?.cancel()
      throw new UserProblem('too-big', { mb: maxBytes / 1048576 })
    }
    if (!raw.body) return Buffer.alloc(0)
    const reader = raw.body.getReader()
    const chunks: Uint8Array[] = []
    let total = 0
    for (;;) {
      const { done, value } = await reader.read()
      if (done) break
      total += value.byteLength
      if (total > maxBytes) {
        await reader.cancel()
        throw new UserProblem('too-big', { mb: maxBytes / 1048576 })
      }
      chunks.push(value)
    }
    return Buffer.concat(chunks, total)
  }
}

function picture(bytes: Buffer): Picture {
  return { bytes, header: readPictureHeader(bytes) }
}

const kMaxRedirects = 3

// A picture named by a message (an image's source, an avatar's address),
// held in memory only. http and https addresses are fetched with a size
// cap and a timeout; data: addresses are decoded; an adapter's own
// addresses (internal:) go through Koishi's file service. Anything else,
// file: included, is refused, and so are loopback and private addresses
// unless the operator allows them (an image address a user could choose
// must not reach the bot's own network).
export async function fetchPicture(ctx: Context, url: string, limits: FetchLimits): Promise<Picture> {
  const tooBig = () => new UserProblem('too-big', { mb: limits.maxBytes / 1048576 })
  const data = /^data:([\w/.+-]*)(;base64)?,/i.exec(url)
  if (data) {
    if (!data[2]) throw new UserProblem('image-unavailable', {}, 'a data address that is not base64')
    const encoded = url.length - data[0].length
    if (encoded / 4 * 3 > limits.maxBytes + 3) throw tooBig()
    const bytes = Buffer.from(url.slice(data[0].length), 'base64')
    if (bytes.length > limits.maxBytes) throw tooBig()
    return picture(bytes)
  }
  if (url.startsWith('internal:')) {
    let file
    try {
      file = await ctx.http.file(url, { timeout: limits.timeout })
    } catch (e) {
      throw new UserProblem('image-unavailable', {}, String(e))
    }
    if (file.data.byteLength > limits.maxBytes) throw tooBig()
    return picture(Buffer.from(file.data))
  }
  let address = url
  for (let hop = 0; ; ++hop) {
    let parsed: URL
    try {
      parsed = new URL(address)
    } catch {
      throw new UserProblem('image-unavailable', {}, `not an address: ${address}`)
    }
    if (parsed.protocol !== 'http:' && parsed.protocol !== 'https:') {
      throw new UserProblem('image-unavailable', {}, `refused scheme ${parsed.protocol}`)
    }
    if (!limits.allowLocal && await ctx.http.isLocal(parsed.href)) {
      throw new UserProblem('image-unavailable', {}, `refused local address ${parsed.host}`)
    }
    let reply: HTTP.Response<Buffer>
    try {
      reply = await ctx.http(parsed.href, {
        method: 'GET',
        timeout: limits.timeout,
        redirect: 'manual',
        validateStatus: () => true,
        responseType: cappedBody(limits.maxBytes),
      })
    } catch (e) {
      if (e instanceof UserProblem) throw e
      throw new UserProblem('image-unavailable', {}, String(e))
    }
    const location = reply.headers.get('location')
    if (reply.status >= 300 && reply.status < 400 && location) {
      if (hop >= kMaxRedirects) throw new UserProblem('image-unavailable', {}, 'too many redirects')
      address = new URL(location, parsed).href
      continue
    }
    if (reply.status !== 200) {
      throw new UserProblem('image-unavailable', {}, `${parsed.host} answered ${reply.status}`)
    }
    return picture(reply.data)
  }
}
