"""The main loop of the reference scripts that read one case a line: the first word names the kind
of case, the rest are its fields; each kind has a check that returns its mismatches as texts."""


def check_case_file(path, handlers):
    """handlers: kind -> (check, number of fields after the kind, or None for any number).
    Prints every mismatch and a summary line; returns the exit status: 1 on any mismatch, any line
    that cannot be read, or a file without cases."""
    errors = []
    checked = 0
    with open(path) as f:
        for number, line in enumerate(f, 1):
            fields = line.split()
            if not fields:
                continue
            kind, rest = fields[0], fields[1:]
            if kind not in handlers or (handlers[kind][1] is not None and len(rest) != handlers[kind][1]):
                errors.append(f"line {number}: cannot read {line.strip()!r}")
                continue
            try:
                errors += handlers[kind][0](rest)
            except (ValueError, IndexError) as e:
                errors.append(f"line {number}: {e}")
            checked += 1
    if checked == 0:
        errors.append("no cases in the input")
    for e in errors:
        print(e)
    print(f"{checked} cases checked, {len(errors)} mismatches")
    return 1 if errors else 0
