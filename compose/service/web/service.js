// Requests to the composer service, and what their failures mean to the
// page: the network or the service gone ("offline": retry when it is back),
// busy (retry soon), or a refusal of what was asked ("refused": say why).

// An error the service or the network gave, with what the page should do.
export class Failure extends Error {
  constructor(kind, status, code, message) {
    super(message || kind);
    this.kind = kind;       // "offline", "busy", "refused"; "stale": the scene changed meanwhile
    this.status = status;
    this.code = code;
  }
}

export async function failureOf(response) {
  let code = "", message = "";
  try {
    const body = await response.json();
    if (body && body.error) { code = body.error.code || ""; message = body.error.message || ""; }
  } catch (e) { /* not the service's error object: a proxy's page */ }
  if (!code && [502, 503, 504].includes(response.status)) return new Failure("offline", response.status, code, message);
  if (response.status === 503) return new Failure("busy", 503, code, message);
  return new Failure("refused", response.status, code, message);
}

export async function post(path, body, type) {
  let response;
  try {
    response = await fetch(path, { method: "POST", headers: { "Content-Type": type }, body });
  } catch (e) {
    throw new Failure("offline", 0, "", e.message);
  }
  if (!response.ok) throw await failureOf(response);
  return response;
}
