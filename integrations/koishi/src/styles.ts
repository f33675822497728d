// The four looks of a face cut from a photo, by the service's names, and
// the words users type for them.
export const faceStyles = ['colour', 'grey', 'levels', 'ink'] as const
export type FaceStyle = typeof faceStyles[number]

const words: Record<string, FaceStyle> = {
  原色: 'colour', 彩色: 'colour', colour: 'colour', color: 'colour',
  灰度: 'grey', 黑白: 'grey', grey: 'grey', gray: 'grey',
  色阶: 'levels', levels: 'levels',
  墨线: 'ink', 线稿: 'ink', ink: 'ink',
}

export function styleOf(word: string | undefined): FaceStyle | undefined {
  if (word === undefined) return undefined
  return words[word.trim().toLowerCase()]
}

export function isFaceStyle(value: unknown): value is FaceStyle {
  return typeof value === 'string' && (faceStyles as readonly string[]).includes(value)
}
