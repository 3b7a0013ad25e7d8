#!/usr/bin/env python3
"""Writes the text sources of the bundled sample issue (data/issue/*.txt).

The issue is made up: invented game titles with cheats, codes and
walkthroughs in the style of a monthly cheat collection. The output is
deterministic (fixed seed), so re-running it reproduces the committed files.

Source format, one file per collection (UTF-8):
    #### <title>
    Date: YYYY-MM-DD
    Seite: <page>
    System: <console>          (console cheats only)
    art: <kind of entry>       (console cheats only)
    Format: rtf                (optional: the body is a rich-text document)
    <empty line>
    <body lines up to the next line starting with "#### ">
"""
import os
import random

rng = random.Random(20100201)
HERE = os.path.dirname(os.path.abspath(__file__))

ADJ = ["Dark", "Iron", "Silent", "Crimson", "Lost", "Eternal", "Savage", "Frozen", "Hidden", "Burning",
       "Mystic", "Rapid", "Galactic", "Steel", "Shadow", "Golden", "Broken", "Wild", "Urban", "Ancient"]
NOUN = ["Legion", "Empire", "Racer", "Knight", "Frontier", "Odyssey", "Storm", "Hunter", "Kingdom", "Protocol",
        "Dynasty", "Horizon", "Outlaw", "Pirates", "Tactics", "Colony", "Crusade", "Arena", "Commando", "Valley"]
SUB = ["Iron Dawn", "The Last Stand", "Reloaded", "Rising Tide", "Gold Edition", "Day of Reckoning",
       "Beyond the Gate", "Night Shift", "Total Chaos", "Winter Campaign", "Red Harvest", "Director's Cut"]
ACCENTED = ["Légendes d'Été", "Königsmörder", "Straßenkönig", "Señor Fútbol", "Français Rallye",
            "Øresund Express", "Çatalhöyük Builder", "Müller's Mühle", "Château Défense", "Jürgen & Zoë",
            "Åland Angler", "São Paulo Drift", "Bärenjagd", "Élite Pilote", "Größenwahn", "Fußball Manager Pro"]
PUNCT = ["Dr. Brain's Lab", "Mr. Mayhem", "St. Petersburg 1917", "Agent X: Part 2", "Alpha/Omega",
         "Fire/Ice", "Tanks: Blitz/Krieg", "U.S. Rangers", "Sgt. Hammer: Rebirth", "Mission: Mars/Venus",
         "N.Y. Taxi", "Vol. 3: The Return", "A.I. Uprising", "Jack & Co.", "Formula X/2010", "Ops: Delta/Echo"]
CASE_PAIRS = ["Night Racer", "Space Colony", "Total Warlord", "Bubble Pop", "Iron Fist Arena", "Mega Tennis"]

PC_CODES = ["god", "ammo", "allweapons", "noclip", "money", "levelskip", "invisible", "bighead", "turbo",
            "unlockall", "fullhealth", "showmap", "freeze", "superjump"]
CONSOLE_SYSTEMS = ["Playstation", "Playstation 2", "Playstation 3", "X.Box", "X.Box 360", "Nintendo DS",
                   "Wii", "Gamecube", "PSP", "Game Boy Advance"]
CONSOLE_ART = ["Cheat", "Codes", "Tipps", "Action Replay", "Freischaltbares", "Easter Egg"]
BUTTONS = {"Playstation": ["X", "O", "Dreieck", "Quadrat", "L1", "R1", "L2", "R2"],
           "X.Box": ["A", "B", "X", "Y", "Schwarz", "Weiß"], "Nintendo DS": ["A", "B", "X", "Y", "L", "R"]}


def buttons(system):
    for key, value in BUTTONS.items():
        if system.startswith(key):
            return value
    return ["A", "B", "C", "Z", "L", "R"]


def unique_titles(count, extra):
    titles = list(extra)
    seen = set(titles)
    while len(titles) < count:
        form = rng.random()
        if form < 0.45:
            t = f"{rng.choice(ADJ)} {rng.choice(NOUN)}"
        elif form < 0.75:
            t = f"{rng.choice(ADJ)} {rng.choice(NOUN)}: {rng.choice(SUB)}"
        elif form < 0.9:
            t = f"{rng.choice(NOUN)} {rng.randint(2, 4)}"
        else:
            t = f"{rng.choice(NOUN)} of the {rng.choice(ADJ)} {rng.choice(NOUN)}"
        if t not in seen:
            seen.add(t)
            titles.append(t)
    rng.shuffle(titles)
    return titles


def date():
    day = rng.randint(1, 31 + 21)
    return f"2009-12-{day:02d}" if day <= 31 else f"2010-01-{day - 31:02d}"


def pc_cheat_body(title):
    lines = []
    kind = rng.random()
    if kind < 0.5:
        lines.append("Drückt während des Spiels die Taste [^] (Konsole) und gebt ein:")
        lines.append("")
        for code in rng.sample(PC_CODES, rng.randint(2, 7)):
            lines.append(f"  {code:<14} - {rng.choice(['Unverwundbarkeit', 'volle Munition', 'alle Waffen', 'durch Wände gehen', '100.000 Credits', 'Level überspringen', 'Karte aufdecken', 'Zeitlupe'])}")
    elif kind < 0.8:
        lines.append(f"Startet \"{title}\" mit dem Parameter -dev und drückt im Spiel:")
        lines.append("")
        for n in range(rng.randint(2, 6)):
            lines.append(f"  F{n + 5} - {rng.choice(['Energie auffüllen', 'Gegner einfrieren', 'Nebel aus', 'Debug-Menü', 'Gold +1000'])}")
    else:
        lines.append("Levelcodes:")
        lines.append("")
        for n in range(1, rng.randint(4, 12)):
            code = "".join(rng.choice("BCDFGHJKLMNPQRSTVWXZ") for _ in range(6))
            lines.append(f"  Level {n:2d}: {code}")
    if rng.random() < 0.4:
        lines.append("")
        lines.append(f"Tipp: Speichert vor dem Einsatz der Cheats, manche Spielstände lassen sich danach nicht mehr laden.")
    lines.append("")
    lines.append(f"Eingesandt von {rng.choice(['Markus', 'Sandra', 'Özlem', 'Jörg', 'Chloé', 'Tim', 'René'])}")
    return lines


def walkthrough_body(title, kbytes):
    lines = [f"Komplettlösung: {title}", "=" * min(70, len(title) + 16), ""]
    chapter = 0
    places = ["Hafen", "Bibliothek", "Kanalisation", "Burghof", "Bahnhof", "Labor", "Gletscher", "Marktplatz",
              "Tempel", "Raumstation", "Mühle", "Wüste"]
    items = ["Schlüsselkarte", "Brecheisen", "Fackel", "Amulett", "Seil", "Funkgerät", "Zahnrad", "Landkarte"]
    while sum(len(l) + 2 for l in lines) < kbytes * 1024:
        chapter += 1
        place = rng.choice(places)
        lines += [f"Kapitel {chapter}: {place}", "-" * 30, ""]
        for _ in range(rng.randint(3, 7)):
            item = rng.choice(items)
            sentence = (f"Geht vom Eingang aus nach {rng.choice(['Norden', 'Süden', 'Osten', 'Westen'])} und "
                        f"untersucht {rng.choice(['die Kiste', 'das Regal', 'den Schreibtisch', 'die Statue'])}. "
                        f"Dort findet ihr {rng.choice(['ein', 'das'])} {item}. "
                        f"Benutzt es später am {rng.choice(['Tor', 'Aufzug', 'Generator', 'Brunnen'])}, um "
                        f"{rng.choice(['weiterzukommen', 'den Weg freizumachen', 'die Wachen abzulenken'])}.")
            while len(sentence) > 76:
                cut = sentence.rfind(" ", 0, 76)
                lines.append(sentence[:cut])
                sentence = sentence[cut + 1:]
            lines.append(sentence)
            lines.append("")
        if rng.random() < 0.3:
            lines += ["Achtung: Der Endgegner dieses Abschnitts greift in drei Phasen an.", ""]
    lines.append("Viel Spaß beim Durchspielen!")
    return lines


def console_body(title, system):
    keys = buttons(system)
    lines = []
    if rng.random() < 0.6:
        lines.append("Gebt im Hauptmenü folgende Tastenkombination ein:")
        lines.append("")
        for _ in range(rng.randint(1, 4)):
            combo = ", ".join(rng.choice(keys) for _ in range(rng.randint(4, 8)))
            lines.append(f"  {combo} - {rng.choice(['alle Strecken', 'unendlich Leben', 'Bonus-Kostüme', 'Levelauswahl', 'Zeitlupe'])}")
    else:
        lines.append(f"Schließt das Spiel auf der Stufe \"{rng.choice(['Schwer', 'Profi', 'Legende'])}\" ab, um")
        lines.append(f"{rng.choice(['ein geheimes Ende', 'den Extra-Modus', 'die Entwickler-Galerie'])} freizuschalten.")
    return lines


def rtf_document(lines):
    def escape(text):
        out = []
        for ch in text:
            if ch in "\\{}":
                out.append("\\" + ch)
            elif ord(ch) > 127:
                out.append("\\'%02x" % ch.encode("cp1252")[0])
            else:
                out.append(ch)
        return "".join(out)
    body = ["{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fmodern Courier New;}}",
            "{\\colortbl ;\\red128\\green0\\blue0;}",
            "\\viewkind4\\uc1\\pard\\f0\\fs16"]
    first = True
    for line in lines:
        text = escape(line)
        if first:
            text = "\\cf1\\b " + text + "\\cf0\\b0"
            first = False
        body.append(text + "\\par")
    body.append("}")
    return body


def write(name, entries):
    with open(os.path.join(HERE, "issue", name), "w", encoding="utf-8", newline="\n") as f:
        for entry in entries:
            f.write(f"#### {entry['title']}\n")
            for key in ("Date", "Seite", "System", "art", "Format"):
                if key in entry:
                    f.write(f"{key}: {entry[key]}\n")
            f.write("\n")
            for line in entry["body"]:
                f.write(line + "\n")


def main():
    os.makedirs(os.path.join(HERE, "issue"), exist_ok=True)
    case_twins = [t.upper() for t in CASE_PAIRS[:4]]
    pc_titles = unique_titles(320, ACCENTED[:10] + PUNCT[:10] + CASE_PAIRS + case_twins)
    news = []
    for i, title in enumerate(pc_titles):
        entry = {"title": title, "Date": date(), "Seite": 4 + i // 6, "body": pc_cheat_body(title)}
        if i % 25 == 3:
            entry["Format"] = "rtf"
            entry["body"] = rtf_document(entry["body"])
        news.append(entry)
    write("news.txt", news)

    walk_titles = unique_titles(36, ACCENTED[10:] + PUNCT[10:] + ["Night Racer", "NIGHT RACER"])
    walks = []
    for i, title in enumerate(walk_titles):
        kbytes = rng.choice([8, 12, 18, 25, 35, 45, 60])
        entry = {"title": title, "Date": date(), "Seite": 60 + i * 2, "body": walkthrough_body(title, kbytes)}
        if i % 9 == 4:
            entry["Format"] = "rtf"
            entry["body"] = rtf_document(entry["body"])
        walks.append(entry)
    write("walks.txt", walks)

    kons = []
    base = unique_titles(120, ["Bubble Pop", "BUBBLE POP", "Dr. Brain's Lab", "Ops: Delta/Echo", "Señor Fútbol"])
    for i, title in enumerate(base):
        systems = [CONSOLE_SYSTEMS[i % len(CONSOLE_SYSTEMS)]]
        if i % 4 == 0:  # the same game on a second console
            systems.append(rng.choice([s for s in CONSOLE_SYSTEMS if s != systems[0]]))
        for system in systems:
            entry = {"title": title, "Date": date(), "Seite": 90 + len(kons) // 5, "System": system,
                     "art": rng.choice(CONSOLE_ART), "body": console_body(title, system)}
            if len(kons) % 30 == 7:
                entry["Format"] = "rtf"
                entry["body"] = rtf_document(entry["body"])
            kons.append(entry)
    write("kons.txt", kons)
    print(len(news), len(walks), len(kons))


if __name__ == "__main__":
    main()
