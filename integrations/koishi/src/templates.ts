import { distance } from 'fastest-levenshtein'
import { BodyAsset, Listing, Slot } from './composer-service'

// A body of the service's listing, as the chat names it.
export interface Template {
  id: string
  name: string
  category: string
  tags: string[]
  slots: Slot[]
  animated: boolean
  style?: string
}

function fileNumber(id: string) {
  const m = /([^/]+?)(\.[^./]*)?$/.exec(id)
  return m ? m[1] : id
}

// A body the listing gives no name is called by its category and its
// file's name ("熊猫人1"), and one whose head is drawn by "熊猫人有脸1".
export function templatesOf(listing: Listing): Template[] {
  const out: Template[] = []
  for (const { category, pictures } of listing.bodies ?? []) {
    for (const p of pictures ?? []) out.push(templateOf(category, p))
  }
  return out
}

function templateOf(category: string, p: BodyAsset): Template {
  const name = p.name?.trim() || `${category}${p.hasFace ? '有脸' : ''}${fileNumber(p.id)}`
  return {
    id: p.id,
    name,
    category,
    tags: Array.isArray(p.tags) ? p.tags.map(String) : [],
    slots: Array.isArray(p.slots) ? p.slots : [],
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

export function findTemplate(all: Template[], wanted: string): Template | undefined {
  const w = wanted.trim().toLowerCase()
  return all.find((t) => t.name.toLowerCase() === w) ?? all.find((t) => t.id.toLowerCase() === w)
}

// The names nearest to what was typed: those that contain it or are
// contained in it first, then by edit distance.
export function closestNames(all: Template[], wanted: string, count = 3): string[] {
  const w = wanted.trim().toLowerCase()
  const scored = all.map((t) => {
    const n = t.name.toLowerCase()
    const near = n.includes(w) || w.includes(n) || matches(t, w)
    return { name: t.name, score: (near ? 0 : 1000) + distance(n, w) }
  })
  scored.sort((a, b) => a.score - b.score)
  const names: string[] = []
  for (const s of scored) {
    // Beyond a third of the word's letters changed, a name is no longer near.
    if (s.score >= 1000 && s.score - 1000 > Math.max(1, Math.floor(w.length / 3))) break
    if (!names.includes(s.name)) names.push(s.name)
    if (names.length === count) break
  }
  return names
}
