// A choice of a few options shown side by side: a radio group of buttons.
export interface SegmentOption<T extends string> {
  value: T;
  label: string;
  tip?: string;
  /** Extra class of the option while it is chosen. */
  onClass?: string;
}

export function Segmented<T extends string>({
  label,
  options,
  value,
  onChoose,
}: {
  label: string;
  options: SegmentOption<T>[];
  /** The chosen value; a value none of the options has leaves none chosen. */
  value: string;
  onChoose: (value: T) => void;
}) {
  return (
    <div className="seg" role="radiogroup" aria-label={label}>
      {options.map((o) => (
        <button
          key={o.value}
          role="radio"
          aria-checked={value === o.value}
          className={value === o.value ? `seg-btn on${o.onClass ? ` ${o.onClass}` : ""}` : "seg-btn"}
          data-tip={o.tip}
          onClick={() => onChoose(o.value)}
        >
          {o.label}
        </button>
      ))}
    </div>
  );
}
