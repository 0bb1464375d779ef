// Interim workspace link of a brand profile; the workspace brand sync's BrandSourcePanel replaces it.
import { translate } from '../i18n';
import type { BrandProfile } from '../library/brandProfiles';

export function BrandSourcePanel({ profile }: { profile: BrandProfile }) {
  return (
    <div className="brand-source">
      <div className="brand-source-line">
        <span className={`brand-source-badge${profile.source ? ' workspace' : ''}`}>
          {profile.source ? profile.source.workspaceName || translate('account.brand.theWorkspace') : translate('account.brand.local')}
        </span>
        {!profile.source && <span className="brand-source-note">{translate('account.brand.onlyHere')}</span>}
      </div>
    </div>
  );
}
