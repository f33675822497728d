// What can go wrong for a user's request, each answered in the chat by a
// message of its own (locales: mugsmith.<problem>), never by a stack trace.
export type Problem =
  | 'unreachable'       // the service cannot be reached
  | 'busy'              // the service or the bot's queue is full
  | 'slow'              // no answer within the timeout, or the service's deadline
  | 'too-big'           // a picture beyond the size limits
  | 'not-picture'       // bytes that are no picture the service reads
  | 'unsupported'       // a picture of a kind the service does not read (WebP)
  | 'image-unavailable' // a picture that could not be fetched
  | 'no-face'           // a photo sent on purpose with no face found
  | 'no-avatar'         // nothing to use: no picture, no mention, no avatar
  | 'unknown-template'
  | 'caption-too-long'
  | 'failed'            // anything else; the details go to the log

export class UserProblem extends Error {
  constructor(public problem: Problem, public params: Record<string, unknown> = {}, detail?: string) {
    super(detail ?? problem)
  }
}

export function problemOf(error: unknown): UserProblem {
  return error instanceof UserProblem ? error : new UserProblem('failed', {}, String((error as Error)?.stack ?? error))
}
