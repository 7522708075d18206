// zod, configured for a page whose content policy forbids eval: schemas interpret instead of compiling parsers.
// This must run before any schema is created (the first plug-in imports it), because zod decides per schema.
import { z } from 'zod'

z.config({ jitless: true })

export { z }
