import { distance } from 'fastest-levenshtein'
import { BodyAsset, Listing, Slot } from './composer-service'

// A body of the service's listing, as the chat names it.
export type Box = [number, number, number, number]

export interface Template {
  id: string
  name: string
  category: string
  tags: string[]
  slots: Slot[]
  // The upper and lower caption's boxes, in the body's pixels.
  captions: (Box | undefined)[]
  animated: boolean
  style?: string
}

function boxOf(value: unknown): Box | undefined {
  return Array.isArray(value) && value.length === 4 && value.every((n) => typeof n === 'number' && Number.isFinite(n))
    ? value as Box : undefined
}

function fileNumber(id: string) {
  const m = /([^/]+?)(\.[^./]*)?$/.exec(id)
  return m ? m[1] : id
}

// A body the listing gives no name is called by its category and its
// file's name ("熊猫人 1"), and one whose head is drawn "熊猫人 有脸1".
export function templatesOf(listing: Listing): Template[] {
  const out: Template[] = []
  for (const { category, pictures } of listing.bodies ?? []) {
    for (const p of pictures ?? []) out.push(templateOf(category, p))
  }
  return out
}

function templateOf(category: string, p: BodyAsset): Template {
  const name = p.name?.trim() || `${category} ${p.hasFace ? '有脸' : ''}${fileNumber(p.id)}`
  return {
    id: p.id,
    name,
    category,
    tags: Array.isArray(p.tags) ? p.tags.map(String) : [],
    slots: Array.isArray(p.slots) ? p.slots : [],
    captions: Array.isArray(p.captions) ? p.captions.slice(0, 2).map(boxOf) : [],
    animated: !!p.animated,
    style: typeof p.style === 'string' ? p.style : undefined,
  }
}

// The service's search rule: every word is part of the name, a tag or the
// category. Applied here too, so that a service that does not search yet
// lists the same.
export function matches(t: Template, query: string) {
  const words = query.toLowerCase().split(/\s+/).filter(Boolean)
  const fields = [t.name, t.category, ...t.tags].map((f) => f.toLowerCase())
  return words.every((w) => fields.some((f) => f.includes(w)))
}

// Names are compared without case and spaces: "熊猫人站着" is "熊猫人 站着".
const key = (name: string) => name.toLowerCase().replace(/\s+/g, '')

export function findTemplate(all: Template[], wanted: string): Template | undefined {
  const w = key(wanted)
  return all.find((t) => key(t.name) === w) ?? all.find((t) => t.id.toLowerCase() === wanted.trim().toLowerCase())
}

// The template a command's words begin with, and the words after it.
// Names may hold spaces, so the longest run of first words that names a
// template wins; a first word that only one template's name, tags or
// category holds names that one.
export function pickTemplate(all: Template[], words: string[]): { template: Template, rest: string[] } | undefined {
  for (let n = words.length; n >= 1; --n) {
    const template = findTemplate(all, words.slice(0, n).join(' '))
    if (template) return { template, rest: words.slice(n) }
  }
  const only = all.filter((t) => matches(t, words[0] ?? ''))
  return only.length === 1 && words.length ? { template: only[0], rest: words.slice(1) } : undefined
}

// The names nearest to what was typed: those that contain it or are
// contained in it first, then those that begin as it does (the same
// category, mostly), then those a few letters away.
export function closestNames(all: Template[], wanted: string, count = 3): string[] {
  const w = key(wanted)
  const scored = all.map((t) => {
    const n = key(t.name)
    let prefix = 0
    while (prefix < n.length && prefix < w.length && n[prefix] === w[prefix]) ++prefix
    const apart = distance(n, w)
    const rank = n.includes(w) || w.includes(n) || matches(t, wanted) ? 0
      : prefix >= 2 ? 1
      : apart <= Math.max(1, Math.floor(w.length / 3)) ? 2 : 3
    return { name: t.name, rank, prefix, apart }
  }).filter((s) => s.rank < 3)
  scored.sort((a, b) => a.rank - b.rank || b.prefix - a.prefix || a.apart - b.apart)
  return [...new Set(scored.map((s) => s.name))].slice(0, count)
}
