"""Reading a settings file ("setup.rc") as the tests compare it."""


def settings_pairs(text):
    """The name -> value pairs of a settings file's text (one-line values)."""
    pairs, name = {}, None
    for line in text.replace("\r\n", "\n").split("\n"):
        if line.startswith("\t") and name:
            pairs[name] = line[1:]
        elif line.strip():
            name = line.strip()
            pairs[name] = ""
    return pairs
