// zod, configured for a page whose content policy forbids eval: schemas interpret instead of compiling parsers.
// zod decides per schema, when the schema is built, so every module that builds schemas imports `z` from here:
// this module's body then runs before theirs, and zod stays out of the entry chunk until a page needs it.
import { z } from 'zod'

z.config({ jitless: true })

export { z }
