// Which hosts a page may reach: requests to loopback or private addresses are refused, except to the exact origin
// the run started from (the fixture sites in the tests live on 127.0.0.1).
import { lookup } from 'node:dns/promises'
import { isIP } from 'node:net'

function privateV4(address) {
  const [a, b] = address.split('.').map(Number)
  return a === 0 || a === 10 || a === 127 || (a === 100 && b >= 64 && b <= 127) || (a === 169 && b === 254) ||
    (a === 172 && b >= 16 && b <= 31) || (a === 192 && b === 168) || a >= 224
}

export function isPrivateAddress(address) {
  const plain = address.replace(/^\[|\]$/g, '').toLowerCase()
  if (isIP(plain) === 4) return privateV4(plain)
  if (isIP(plain) === 6) {
    const mapped = plain.match(/^::ffff:(\d+\.\d+\.\d+\.\d+)$/)
    if (mapped) return privateV4(mapped[1])
    return plain === '::' || plain === '::1' || /^f[cd]/.test(plain) || /^fe[89ab]/.test(plain) || /^ff/.test(plain)
  }
  return false
}

export class AddressGuard {
  constructor({ resolve = lookup } = {}) {
    this.resolve = resolve
    this.cache = new Map()  // hostname → Promise<boolean private>
    this.origins = new Set()
  }

  // The origins that may be private for the page being read now.
  allowOrigins(...urls) {
    this.origins = new Set(urls.filter(Boolean).map((url) => new URL(url).origin))
  }

  async isPrivateHost(hostname) {
    const name = hostname.replace(/^\[|\]$/g, '').toLowerCase()
    if (isIP(name)) return isPrivateAddress(name)
    if (name === 'localhost' || name.endsWith('.localhost')) return true
    if (!this.cache.has(name)) {
      if (this.cache.size > 1000) this.cache.clear()
      this.cache.set(name, this.resolve(name, { all: true })
        .then((addresses) => addresses.some(({ address }) => isPrivateAddress(address)))
        .catch(() => false))  // unresolvable: the request fails on its own
    }
    return this.cache.get(name)
  }

  async permits(url) {
    const parsed = new URL(url)
    if (this.origins.has(parsed.origin)) return true
    return !(await this.isPrivateHost(parsed.hostname))
  }
}
