// What a picture's first bytes say: its kind and stored size, read without
// decoding it, so that a picture the service would refuse is refused here
// before it is sent.

export type PictureKind = 'png' | 'jpeg' | 'gif' | 'bmp' | 'webp'

export interface PictureHeader {
  kind: PictureKind
  type: string
  width: number
  height: number
}

const types: Record<PictureKind, string> = {
  png: 'image/png', jpeg: 'image/jpeg', gif: 'image/gif', bmp: 'image/bmp', webp: 'image/webp',
}

function header(kind: PictureKind, width: number, height: number): PictureHeader | undefined {
  if (!(width > 0 && height > 0)) return undefined
  return { kind, type: types[kind], width, height }
}

function jpegSize(b: Buffer): PictureHeader | undefined {
  let at = 2
  while (at + 9 < b.length) {
    if (b[at] !== 0xff) return undefined
    const marker = b[at + 1]
    if (marker === 0xff) { at += 1; continue }
    // Markers without a length: the start of the picture, restarts, and
    // the lone 0x01.
    if (marker === 0xd8 || marker === 0x01 || (marker >= 0xd0 && marker <= 0xd7)) { at += 2; continue }
    const length = b.readUInt16BE(at + 2)
    if (length < 2) return undefined
    // Start-of-frame markers; 0xc4 (tables), 0xc8 and 0xcc are not frames.
    if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc) {
      return header('jpeg', b.readUInt16BE(at + 7), b.readUInt16BE(at + 5))
    }
    at += 2 + length
  }
  return undefined
}

function webpSize(b: Buffer): PictureHeader | undefined {
  const chunk = b.toString('latin1', 12, 16)
  if (chunk === 'VP8X' && b.length >= 30) {
    return header('webp', 1 + b.readUIntLE(24, 3), 1 + b.readUIntLE(27, 3))
  }
  if (chunk === 'VP8L' && b.length >= 25) {
    const bits = b.readUInt32LE(21)
    return header('webp', 1 + (bits & 0x3fff), 1 + ((bits >> 14) & 0x3fff))
  }
  if (chunk === 'VP8 ' && b.length >= 30) {
    return header('webp', b.readUInt16LE(26) & 0x3fff, b.readUInt16LE(28) & 0x3fff)
  }
  return undefined
}

export function readPictureHeader(b: Buffer): PictureHeader | undefined {
  if (b.length >= 24 && b.readUInt32BE(0) === 0x89504e47 && b.toString('latin1', 12, 16) === 'IHDR') {
    return header('png', b.readUInt32BE(16), b.readUInt32BE(20))
  }
  if (b.length >= 4 && b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff) return jpegSize(b)
  if (b.length >= 10 && (b.toString('latin1', 0, 6) === 'GIF87a' || b.toString('latin1', 0, 6) === 'GIF89a')) {
    return header('gif', b.readUInt16LE(6), b.readUInt16LE(8))
  }
  if (b.length >= 26 && b.toString('latin1', 0, 2) === 'BM') {
    // The old 12-byte header holds 16-bit sizes; the later ones 32-bit.
    if (b.readUInt32LE(14) === 12) return header('bmp', b.readUInt16LE(18), b.readUInt16LE(20))
    return header('bmp', Math.abs(b.readInt32LE(18)), Math.abs(b.readInt32LE(22)))
  }
  if (b.length >= 16 && b.toString('latin1', 0, 4) === 'RIFF' && b.toString('latin1', 8, 12) === 'WEBP') {
    return webpSize(b)
  }
  return undefined
}
