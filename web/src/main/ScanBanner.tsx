export interface PendingScan {
  path: string;
  loose: number;
}

export function ScanBanner({ scan, onLater, onReview }: { scan: PendingScan; onLater: () => void; onReview: () => void }) {
  const groups = scan.loose === 1 ? "group" : "groups";
  return (
    <div className="scan-banner" role="status">
      <p>
        Found {scan.loose} session {groups} in that folder that aren't projects yet. Review how to organize them? Nothing
        changes until you confirm.
      </p>
      <button className="btn small ghost" onClick={onLater}>
        Later
      </button>
      <button className="btn small accent" onClick={onReview}>
        Review
      </button>
    </div>
  );
}
