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


def settings_values(text):
    """The name -> value pairs of a settings file's text, a value of several lines joined by "\\n"
    (such as "last-mirror" with more than one site, or a saved key)."""
    pairs, name = {}, None
    for line in text.replace("\r\n", "\n").split("\n"):
        if line.startswith("\t") and name:
            pairs[name] = pairs[name] + "\n" + line[1:] if pairs[name] else line[1:]
        elif line.strip():
            name = line.strip()
            pairs[name] = ""
    return pairs
