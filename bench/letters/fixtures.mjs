// The letters benchmark's inputs, the same on every run:
//   node fixtures.mjs letter            the letter POST body: about 3,500 characters in five paragraphs of accented
//                                       Latin with "fi"/"fl" words, template professional
//   node fixtures.mjs profile           a full profile (PUT /api/user/profile)
//   node fixtures.mjs autosave <dir>    <dir>/autosave-a.json and -b.json: two different 20 KB PUT bodies, so every
//                                       save really changes the content and its search document; and
//                                       <dir>/profile-a.json and -b.json: two small profile bodies for the peer
//   node fixtures.mjs html <letter.json> <profile.json>
//                                       the letter as a printable HTML page, for the browser peer
import { readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'

const WORDS = ('efficient workflow official fluent reflect profile finish flexible confident influence field ' +
  'café résumé naïve façade Zoë équipe réaliser développement qualité expérience studio gameplay systems tools ' +
  'pipeline profiling shipped console players designers artists iteration feedback prototype engine physics ' +
  'animation networking latency memory budget frame milestone crunch-free mentoring collaboration').split(' ')

// A fixed pseudo-random sequence (a linear congruential generator), so the text is the same on every run.
function words(seed, characters) {
  let state = seed
  const out = []
  let length = 0
  while (length < characters) {
    state = (state * 1103515245 + 12345) % 2147483648
    const word = WORDS[state % WORDS.length]
    out.push(word)
    length += word.length + 1
  }
  const text = out.join(' ')
  return `${text[0].toUpperCase()}${text.slice(1)}.`
}

const SECTIONS = ['opening', 'introduction', 'body', 'closing', 'conclusion']
const content = (seed, perSection) => Object.fromEntries(SECTIONS.map((name, i) => [name, words(seed + i, perSection)]))

const letter = () => ({
  company: 'Façade Interactive',
  position: 'Senior Gameplay Engineer',
  template: 'professional',
  content: content(7, 700),
})

const profile = () => ({
  name: 'Zoë Åberg-Fiñana', email: 'zoe@example.com', phone: '+34 600 123 456', location: 'Montréal, QC',
  website: 'https://zoe.example.com', linkedin: 'https://linkedin.com/in/zoe', github: 'https://github.com/zoe',
  summary: words(3, 300), currentRole: 'Gameplay Engineer', currentCompany: 'Fjord Studios',
})

const escape = (text) => text.replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c])

function html(letterRecord, profileRecord) {
  const paragraphs = Object.values(letterRecord.content).map((text) => `<p>${escape(text)}</p>`).join('\n')
  const contact = [profileRecord.email, profileRecord.phone, profileRecord.location].map(escape).join(' · ')
  return `<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><style>
@page { size: A4; margin: 22mm 20mm; }
body { font-family: 'Liberation Serif', serif; font-size: 11pt; line-height: 1.45; color: #1f1f1f; }
h1 { font-size: 20pt; margin: 0; color: #1a237e; } .contact { color: #595959; margin-bottom: 18pt; }
.date, .recipient { margin-bottom: 12pt; } p { margin: 0 0 10pt; text-align: justify; }
</style></head><body>
<h1>${escape(profileRecord.name)}</h1><div class="contact">${contact}</div>
<div class="date">15 December 2026</div>
<div class="recipient">${escape(letterRecord.company)}<br>Application for ${escape(letterRecord.position)}</div>
${paragraphs}
</body></html>`
}

const [command, ...args] = process.argv.slice(2)
if (command === 'letter') console.log(JSON.stringify(letter()))
else if (command === 'profile') console.log(JSON.stringify(profile()))
else if (command === 'autosave') {
  writeFileSync(join(args[0], 'autosave-a.json'), JSON.stringify({ content: content(11, 4000) }))
  writeFileSync(join(args[0], 'autosave-b.json'), JSON.stringify({ content: content(29, 4000) }))
  writeFileSync(join(args[0], 'profile-a.json'), JSON.stringify({ currentRole: 'Gameplay Engineer' }))
  writeFileSync(join(args[0], 'profile-b.json'), JSON.stringify({ currentRole: 'Senior Gameplay Engineer' }))
}
else if (command === 'html') {
  console.log(html(JSON.parse(readFileSync(args[0], 'utf8')), JSON.parse(readFileSync(args[1], 'utf8'))))
}
else throw new Error('usage: fixtures.mjs letter | profile | autosave <dir> | html <letter.json> <profile.json>')
