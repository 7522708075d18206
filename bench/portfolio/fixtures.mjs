// The portfolio benchmark's inputs, the same on every run:
//   node fixtures.mjs metadata          the portfolio's metadata (PUT /api/portfolio)
//   node fixtures.mjs project <n> <image>
//                                       project n (0-29): a description of about 600 characters (whole words), 6 technologies, a liveUrl,
//                                       the given image; projects 0-9 are featured
const TECHNOLOGIES = ['Unreal Engine', 'Unity', 'C++', 'C#', 'HLSL', 'Blender', 'Houdini', 'Lua', 'Python', 'FMOD',
  'Wwise', 'Perforce', 'Vulkan', 'DirectX 12', 'Rust', 'Godot']
const SENTENCES = ['Built the combat prototype and tuned its feel with weekly playtests.',
  'Profiled the frame on console and cut the render thread by four milliseconds.',
  'Wrote the level streaming flow so the open areas load without a visible hitch.',
  'Led a small team of designers, artists and engineers from pitch to a playable slice.',
  'Shipped the networking layer for eight players with rollback and lag compensation.',
  'Designed the tools that let the writers place dialogue and branch it in the editor.']

function description(n) {
  let text = ''
  for (let i = 0; text.length < 600; i++) text += `${SENTENCES[(n + i) % SENTENCES.length]} `
  return `${text.slice(0, 599).replace(/\s+\S*$/, '')}.`.padEnd(600, ' ').trimEnd()
}

const [command, ...args] = process.argv.slice(2)
if (command === 'metadata') {
  console.log(JSON.stringify({ metadata: { title: 'Zoë Åberg - Game Developer', bio: 'Gameplay and tools programmer.',
    email: 'zoe@example.com', website: 'https://zoe.example.com' } }))
}
else if (command === 'project') {
  const n = Number(args[0])
  console.log(JSON.stringify({
    title: `Project ${n + 1}: ${['Ember Rift', 'Fjord Runner', 'Glasswing', 'Hollow Tide', 'Iron Lantern'][n % 5]}`,
    description: description(n),
    technologies: Array.from({ length: 6 }, (_, i) => TECHNOLOGIES[(n + i * 3) % TECHNOLOGIES.length]),
    featured: n < 10,
    liveUrl: `https://example.com/projects/${n + 1}`,
    image: args[1],
  }))
}
else throw new Error('usage: fixtures.mjs metadata | project <n> <image>')
