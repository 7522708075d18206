import assert from 'node:assert/strict'
import { test } from 'node:test'

import { AddressGuard, isPrivateAddress } from '../scrape/address_guard.mjs'

test('private and loopback addresses are recognised', () => {
  const cases = [
    ['127.0.0.1', true], ['10.1.2.3', true], ['172.20.0.1', true], ['172.32.0.1', false], ['192.168.1.1', true],
    ['169.254.169.254', true], ['100.64.0.1', true], ['0.0.0.0', true], ['8.8.8.8', false], ['::1', true],
    ['fd00::1', true], ['fe80::1', true], ['::ffff:127.0.0.1', true], ['2001:db8::1', false], ['example.org', false],
  ]
  for (const [address, expected] of cases) assert.equal(isPrivateAddress(address), expected, address)
})

test('only the start origin may be private; names resolving to private addresses are refused', async () => {
  const guard = new AddressGuard({ resolve: async (name) => [{ address: name === 'intranet.example.org' ? '10.0.0.5' : '93.184.216.34' }] })
  guard.allowOrigins('http://127.0.0.1:4100/jobs')
  const cases = [
    ['http://127.0.0.1:4100/other', true],
    ['http://127.0.0.1:4101/', false],
    ['http://localhost:4100/', false],
    ['http://[::1]:4100/', false],
    ['http://intranet.example.org/', false],
    ['https://public.example.org/', true],
  ]
  for (const [url, expected] of cases) assert.equal(await guard.permits(url), expected, url)
})
