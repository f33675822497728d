import { h, Session } from 'koishi'

// Where the faces of a request come from: pictures sent on purpose (a
// photo in the message or in the message it answers) and avatars (of the
// users mentioned, else of the author of the message answered, else of
// the sender).
export interface Source {
  kind: 'photo' | 'avatar'
  url: string
}

// The pictures and mentions of a message in order. A chat's own emoji and
// stickers (face and sticker elements hold a picture of them) and a
// quote's content are not the message's pictures.
function picturesAndMentions(elements: h[], out: h[] = []): h[] {
  for (const e of elements) {
    if (e.type === 'img' || e.type === 'image' || e.type === 'at') out.push(e)
    else if (e.type !== 'face' && e.type !== 'sticker' && e.type !== 'quote') picturesAndMentions(e.children ?? [], out)
  }
  return out
}

function imageUrl(e: h): string | undefined {
  const src = e.attrs.src ?? e.attrs.url
  return typeof src === 'string' && src ? src : undefined
}

// The message's pictures and mentions in the order written. A mention of
// the bot itself (the way some chats address a command) and of everyone
// are no faces. A reply's own pictures come after; some chats put a
// mention of the quoted author in front of a reply, which is no face when
// the quote brings pictures.
export async function sourcesOf(session: Session, max: number): Promise<Source[]> {
  const quoted = picturesAndMentions(session.quote?.elements ?? []).filter((e) => e.type !== 'at')
  // Adapters give a quote's author as its user or as an author element.
  const quotedAuthor = session.quote?.user?.id ?? h.select(session.quote?.elements ?? [], 'author')[0]?.attrs.id
  const out: Source[] = []
  const mentioned: string[] = []
  for (const e of picturesAndMentions(session.elements ?? [])) {
    if (e.type === 'at') {
      const id = e.attrs.id
      if (!id || e.attrs.type || id === session.selfId) continue
      if (quoted.length && id === quotedAuthor) continue
      mentioned.push(id)
      out.push({ kind: 'avatar', url: '' })
    } else {
      const url = imageUrl(e)
      if (url) out.push({ kind: 'photo', url })
    }
  }
  if (!out.length) {
    for (const e of quoted) {
      const url = imageUrl(e)
      if (url) out.push({ kind: 'photo', url })
    }
  }
  const kept = out.slice(0, max)
  // Avatars are looked up only for the mentions kept.
  let m = 0
  for (const s of kept) {
    if (s.kind === 'avatar') s.url = await avatarOf(session, mentioned[m++]) ?? ''
  }
  if (!kept.length && quotedAuthor && quotedAuthor !== session.userId && quotedAuthor !== session.selfId) {
    const theirs = await avatarOf(session, quotedAuthor)
    if (theirs) kept.push({ kind: 'avatar', url: theirs })
  }
  if (!kept.length) {
    const own = session.event.user?.avatar ?? session.event.member?.avatar ?? await avatarOf(session, session.userId)
    if (own) kept.push({ kind: 'avatar', url: own })
  }
  return kept.filter((s) => s.url)
}

// A user's avatar as the platform's adapter gives it: the guild member's
// own where the platform has one, else the user's.
export async function avatarOf(session: Session, id: string | undefined): Promise<string | undefined> {
  if (!id) return undefined
  if (session.guildId) {
    try {
      const member = await session.bot.getGuildMember(session.guildId, id)
      const url = member?.avatar ?? member?.user?.avatar
      if (url) return url
    } catch {}
  }
  try {
    const user = await session.bot.getUser(id, session.guildId)
    return user?.avatar ?? undefined
  } catch {
    return undefined
  }
}

// The words of a command's arguments: tokens that are pictures or
// mentions are left out.
export function wordsOf(tokens: unknown[]): string[] {
  const words: string[] = []
  for (const t of tokens) {
    if (typeof t !== 'string') continue
    const parsed = h.parse(t)
    if (parsed.some((e) => e.type !== 'text')) continue
    const text = parsed.map((e) => e.attrs.content ?? '').join('').trim()
    if (text) words.push(text)
  }
  return words
}
