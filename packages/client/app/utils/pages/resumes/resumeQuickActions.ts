// The résumé editor's quick actions: the next steps of the workspace guidance, less the résumé itself, with the
// cover letter opened for the résumé being edited.
import { nextStepGuidance, type GuidanceAction, type GuidanceStats } from '../dashboard/guidance'

export type ResumeQuickAction = GuidanceAction & { href: string }

export const RESUME_QUICK_ACTION_LIMIT = 3

/** `resumeCount` is the library's own count: the statistics may predate a résumé just created. */
export function resumeQuickActions(stats: GuidanceStats | null, resumeCount: number, resumeId: string | null): ResumeQuickAction[] {
  const counted = { ...(stats ?? {}), resumes: { count: Math.max(stats?.resumes?.count ?? 0, resumeCount) } }
  const guidance = nextStepGuidance(counted)
  return [guidance.primary, ...guidance.recommended]
    .filter(action => action.id !== 'resume')
    .slice(0, RESUME_QUICK_ACTION_LIMIT)
    .map(action => ({
      ...action,
      href: action.id === 'coverLetter' && resumeId ? `${action.to}?resumeId=${encodeURIComponent(resumeId)}` : action.to,
    }))
}
