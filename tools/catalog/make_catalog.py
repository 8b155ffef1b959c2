#!/usr/bin/env python3
"""Builds the engine's sky catalogue texts from public data shipped in Debian packages.

Sources (install them only to run this script):
  kstars-data     /usr/share/kstars/OpenNGC.kscat (OpenNGC, CC-BY-SA-4.0), namedstars.dat,
                  starnames.dat and unnamedstars.dat (star positions by HD number, GPL-2+)
  stellarium-data /usr/share/stellarium/nebulae/default/{catalog.dat,names.dat} (DSO catalogue),
                  stars/default/cross-id.dat (HIP to HD), skycultures/western/* (GPL-2+)

Usage: make_catalog.py OUTPUT_FOLDER
"""
import gzip
import math
import os
import re
import sqlite3
import struct
import sys

KSTARS = os.environ.get("KSTARS_DATA", "/usr/share/kstars")
STELLARIUM = os.environ.get("STELLARIUM_DATA", "/usr/share/stellarium")

# --- stellarium deep-sky catalogue (a gzip'd big-endian Qt data stream) --------------------
DESIGNATIONS = ["NGC", "IC", "M", "C", "B", "Sh2", "VdB", "RCW", "LDN", "LBN", "Cr", "Mel", "PGC", "UGC",
                "Ced", "Arp", "VV", "PK", "PNG", "SNRG", "ACO", "HCG", "ESO", "VdBH", "DWB", "Tr", "St", "Ru",
                "VdBHa"]
TEXT_DESIGNATIONS = {"Ced", "PK", "PNG", "SNRG", "ACO", "HCG", "ESO", "VdBH"}

STEL_WORDS = ["Galaxy", "Active galaxy", "Radio galaxy", "Interacting galaxy", "Quasar", "Star cluster",
              "Open cluster", "Globular cluster", "Stellar association", "Star cloud", "Nebula",
              "Planetary nebula", "Dark nebula", "Reflection nebula", "Bipolar nebula", "Emission nebula",
              "Cluster with nebulosity", "HII region", "Supernova remnant", "Interstellar matter",
              "Emission object", "BL Lac object", "Blazar", "Molecular cloud", "Young stellar object",
              "Possible quasar", "Possible planetary nebula", "Protoplanetary nebula", "Star", "Symbiotic star",
              "Emission-line star", "Supernova candidate", "Supernova remnant candidate", "Cluster of galaxies",
              "Part of a galaxy", "Region of the sky", "Unknown"]
STEL_CODES = {0: "G", 1: "G", 2: "G", 3: "GPair", 4: "G", 5: "OCl", 6: "OCl", 7: "GCl", 8: "*Ass", 9: "*Ass",
              10: "Neb", 11: "PN", 12: "DrkN", 13: "RfN", 14: "EmN", 15: "EmN", 16: "Cl+N", 17: "HII",
              18: "SNR", 19: "Neb", 20: "EmN", 23: "Neb", 26: "PN", 27: "PN", 28: "*", 29: "*", 30: "*",
              32: "SNR", 33: "GGroup"}
NEBULA_CODES = {"EmN", "HII", "Neb", "RfN", "SNR", "DrkN", "Cl+N"}


def read_stellarium():
    data = gzip.open(os.path.join(STELLARIUM, "nebulae/default/catalog.dat"), "rb").read()
    pos = 0

    def text():
        nonlocal pos
        n = struct.unpack_from(">I", data, pos)[0]
        pos += 4
        if n == 0xFFFFFFFF:
            return ""
        if n > 4096 or pos + n > len(data):
            raise ValueError("damaged stellarium catalogue")
        s = data[pos:pos + n].decode("utf-16-be")
        pos += n
        return s

    version = text()
    text()  # edition
    if not version.startswith("3."):
        raise ValueError("unknown stellarium catalogue version " + version)
    rows = []
    while pos < len(data):
        r = {"id": struct.unpack_from(">I", data, pos)[0]}
        pos += 4
        r["ra"], r["dec"], r["bmag"], r["vmag"] = struct.unpack_from(">4d", data, pos)
        pos += 32
        r["otype"] = struct.unpack_from(">I", data, pos)[0]
        pos += 4
        text()  # morphological type
        r["major"], r["minor"] = struct.unpack_from(">2d", data, pos)
        pos += 16
        r["pa"] = struct.unpack_from(">i", data, pos)[0]
        pos += 4 + 48  # orientation, then redshift, parallax and distance with their errors
        for d in DESIGNATIONS:
            if d in TEXT_DESIGNATIONS:
                r[d] = text()
            else:
                r[d] = struct.unpack_from(">I", data, pos)[0]
                pos += 4
        if rows and r["id"] != rows[-1]["id"] + 1:
            raise ValueError("stellarium catalogue out of step at record %d" % len(rows))
        rows.append(r)
    return rows


def read_stellarium_names():
    """Designation (upper case, e.g. 'NGC 224', 'SH2 155') -> first listed popular name."""
    names = {}
    for line in open(os.path.join(STELLARIUM, "nebulae/default/names.dat"), encoding="utf-8"):
        if line.startswith("#") or len(line) < 21:
            continue
        m = re.search(r'_\("(.*?)"\)', line[20:])
        if not m:
            continue
        key = (line[0:5].strip() + " " + line[5:20].strip()).upper()
        names.setdefault(key, m.group(1))
    return names


# --- kstars binary star files (self-describing little-endian records) ------------------------
def read_kstars_records(path):
    b = open(path, "rb").read()
    if b[124:126] != b"SK":
        raise ValueError(path + " is not a little-endian kstars data file")
    nfields = struct.unpack_from("<H", b, 127)[0]
    o = 129
    fields = []
    for _ in range(nfields):
        name = b[o:o + 10].split(b"\0")[0].decode()
        fields.append((name, b[o + 10], b[o + 11], struct.unpack_from("<i", b, o + 12)[0]))
        o += 16
    size = sum(f[1] for f in fields)
    nindex = struct.unpack_from("<I", b, o)[0]
    o += 4
    out = []
    for i in range(nindex):
        _, offset, count = struct.unpack_from("<III", b, o + 12 * i)
        for k in range(count):
            p = offset + k * size
            rec = {}
            for name, fsize, ftype, scale in fields:
                raw = b[p:p + fsize]
                p += fsize
                if ftype == 5:
                    rec[name] = struct.unpack("<i", raw)[0]
                elif ftype == 3:
                    rec[name] = struct.unpack("<h", raw)[0]
                elif ftype in (7, 8):
                    rec[name] = raw.split(b"\0")[0].decode("latin-1")
                else:
                    rec[name] = raw[0]
            out.append(rec)
    return out


def kstars_stars():
    """Stars with J2000 position in degrees, magnitude, spectral type, HD and KStars name."""
    named = read_kstars_records(os.path.join(KSTARS, "namedstars.dat"))
    names = read_kstars_records(os.path.join(KSTARS, "starnames.dat"))
    if len(named) != len(names):
        raise ValueError("namedstars.dat and starnames.dat disagree")
    stars = []
    for rec, nm in zip(named, names):
        stars.append(dict(ra=rec["RA"] / 1e6 * 15.0, dec=rec["Dec"] / 1e5, mag=rec["mag"] / 100.0,
                          sp=rec["spec_type"].strip(), hd=rec["HD"], name=nm["longName"].strip()))
    for rec in read_kstars_records(os.path.join(KSTARS, "unnamedstars.dat")):
        stars.append(dict(ra=rec["RA"] / 1e6 * 15.0, dec=rec["Dec"] / 1e5, mag=rec["mag"] / 100.0,
                          sp=rec["spec_type"].strip(), hd=rec["HD"], name=""))
    return stars


def hip_to_hd():
    out = {}
    for line in open(os.path.join(STELLARIUM, "stars/default/cross-id.dat"), encoding="utf-8"):
        if line.startswith("#"):
            continue
        parts = line.split("\t")
        parts = [p for p in line.rstrip("\n").split("\t")]
        cells = [p for p in parts if p != ""]
        if len(parts) < 4:
            continue
        try:
            hip = int(parts[0])
        except ValueError:
            continue
        rest = [p for p in parts[1:]]
        # columns: HIP, (component), SAO, HD, HR with empty cells kept by tabs
        nums = [p.strip() for p in rest if p.strip() != ""]
        hd = None
        tail = [p.strip() for p in rest]
        if len(tail) >= 3 and tail[-2].isdigit():
            hd = int(tail[-2])
        elif len(tail) >= 2 and tail[-1].isdigit() and len(nums) >= 2:
            hd = int(nums[1])
        if hd:
            out.setdefault(hip, hd)
    return out


# --- formatting -------------------------------------------------------------------------------
def num(v, digits=6):
    if v is None or (isinstance(v, float) and not math.isfinite(v)):
        return ""
    s = ("%." + str(digits) + "f") % v
    s = s.rstrip("0").rstrip(".") if "." in s else s
    return "0" if s in ("-0", "") else s


def csv_field(s):
    s = "" if s is None else str(s)
    if '"' in s:
        s = s.replace('"', "'")
    return '"' + s + '"' if "," in s else s


def hms(ra_deg):
    h = (ra_deg % 360.0) / 15.0
    total = round(h * 36000.0)  # tenths of a second
    hh, rem = divmod(total, 36000)
    mm, rem = divmod(rem, 600)
    return "%02dh%02dm%02d.%ds" % (hh % 24, mm, rem // 10, rem % 10)


def dms(dec_deg):
    # Whole arc minutes, truncated: the reader takes a missing seconds field as the middle of the minute.
    sign = "−" if dec_deg < 0 else "+"
    a = abs(dec_deg) * 60.0
    d, m = divmod(int(math.floor(a)), 60)
    return "%s%02d°%02d'" % (sign, d, m)


def dimensions(major_arcmin, minor_arcmin):
    if not major_arcmin or major_arcmin <= 0:
        return ""
    if minor_arcmin and minor_arcmin > 0 and abs(minor_arcmin - major_arcmin) > 1e-9:
        return "%s arcmin x %s arcmin" % (num(major_arcmin, 2), num(minor_arcmin, 2))
    return "%s arcmin" % num(major_arcmin, 2)


IDENT = re.compile(r"^(PGC|UGC|MCG|CGCG|ESO|IRAS|2MASX|NGC|IC|LBN|LDN|Sh2|Ced|Cr|Mel|Tr|vdB|VdB|B|C|Mrk|Arp|"
                   r"Abell|PN|PK|SDSS|GSC|HD|HIP|Hu|Hen|K|Mz|M|Min|Haro|Stock|St|Ru|Bochum|Berk|King|"
                   r"Dol|Dolidze|Harvard|Pismis|Tombaugh|vdBH|Lynga|DWB|RCW|Sharpless|UGCA|KUG|FGC|VV|HCG|"
                   r"A)\s*[-+]?\d", re.I)


def split_long_name(long_name):
    commons, idents = [], []
    for piece in (long_name or "").split(","):
        piece = piece.strip()
        if not piece:
            continue
        (idents if IDENT.match(piece) else commons).append(piece)
    return commons, idents


KSTARS_CODES = {0: "*", 3: "OCl", 4: "GCl", 5: "Neb", 6: "PN", 7: "SNR", 8: "G", 13: "*Ass", 14: "GGroup",
                17: "**"}


def ngc_key(cat, number):
    return "%s%d" % (cat, number)


def main(out):
    os.makedirs(out, exist_ok=True)
    stel = read_stellarium()
    stel_names = read_stellarium_names()
    by_ngc = {}
    for r in stel:
        if r["NGC"]:
            by_ngc.setdefault(ngc_key("NGC", r["NGC"]), r)
        if r["IC"]:
            by_ngc.setdefault(ngc_key("IC", r["IC"]), r)

    def stel_code(r):
        return STEL_CODES.get(r["otype"], "Other") if r else None

    # ---- OpenNGC through kstars ----
    db = sqlite3.connect("file:" + os.path.join(KSTARS, "OpenNGC.kscat") + "?mode=ro", uri=True)
    rows = db.execute("select type, ra, dec, magnitude, name, long_name, catalog_identifier, major_axis, "
                      "minor_axis, position_angle from cat").fetchall()
    ngc_rows, messier_rows, types = [], {}, {}
    for typ, ra, dec, mag, name, long_name, ident, major, minor, pa in rows:
        ident = (ident or "").strip()
        m = re.match(r"^(NGC|IC)0*(\d+)(.*)$", ident)
        messier = None
        mm = re.match(r"^M\s*(\d+)$", (name or "").strip())
        if mm:
            messier = "M" + mm.group(1)
        commons, idents = split_long_name(long_name)
        pgc = next((re.sub(r"\s+", " ", i) for i in idents if i.upper().startswith("PGC")), "")
        if m:
            designation = m.group(1) + m.group(2) + m.group(3)
            sr = by_ngc.get(ngc_key(m.group(1), int(m.group(2)))) if not m.group(3) else None
            common = stel_names.get("%s %d" % (m.group(1), int(m.group(2)))) if not m.group(3) else None
            if not common and messier:
                common = stel_names.get("M " + messier[1:])
            if not common and commons:
                common = commons[0]
            code = KSTARS_CODES.get(typ)
            refined = stel_code(sr)
            if code is None or (code == "Neb" and refined in NEBULA_CODES) or (code == "GGroup" and refined == "GPair"):
                code = refined or "Other"
            if designation in types:
                continue
            types[designation] = code
            ratio = (major / minor) if (major and minor and minor > 0) else None
            ngc_rows.append([designation, num(ra), num(dec), num(mag, 2), num(major, 3), num(ratio, 4),
                             num(pa, 1), common or "", pgc, "", messier or ""])
        if messier:
            common = stel_names.get("M " + messier[1:]) or (commons[0] if commons else "")
            ratio = (major / minor) if (major and minor and minor > 0) else None
            messier_rows[int(messier[1:])] = [messier, num(ra), num(dec), num(mag, 2), num(major, 3),
                                              num(ratio, 4), num(pa, 1), common,
                                              (m.group(1) + m.group(2) + m.group(3)) if m else "", pgc]

    def natural(d):
        m = re.match(r"^(NGC|IC)(\d+)(.*)$", d)
        return (0 if m.group(1) == "NGC" else 1, int(m.group(2)), m.group(3))

    ngc_rows.sort(key=lambda r: natural(r[0]))
    write(out, "NGC-IC.csv", "id,alpha,delta,magnitude,diameter,axisRatio,posAngle,Common name,PGC,PGC2,Messier",
          ngc_rows)
    write(out, "Messier.csv", "id,alpha,delta,magnitude,diameter,axisRatio,posAngle,Common name,NGC/IC,PGC",
          [messier_rows[k] for k in sorted(messier_rows)])
    write(out, "ngc-types.csv", "id,type", [[r[0], types[r[0]]] for r in ngc_rows])

    # ---- stellarium lists ----
    def ref_of(r):
        if r["NGC"]:
            return "NGC%d" % r["NGC"]
        if r["IC"]:
            return "IC%d" % r["IC"]
        if r["Sh2"]:
            return "Sharpless %d" % r["Sh2"]
        if r["Mel"]:
            return "Melotte %d" % r["Mel"]
        if r["Cr"]:
            return "Collinder %d" % r["Cr"]
        if r["B"]:
            return "Barnard %d" % r["B"]
        return None

    def popular(r):
        for key in (("NGC %d" % r["NGC"]) if r["NGC"] else None, ("IC %d" % r["IC"]) if r["IC"] else None,
                    ("M %d" % r["M"]) if r["M"] else None, ("C %d" % r["C"]) if r["C"] else None,
                    ("SH2 %d" % r["Sh2"]) if r["Sh2"] else None, ("B %d" % r["B"]) if r["B"] else None,
                    ("MEL %d" % r["Mel"]) if r["Mel"] else None, ("CR %d" % r["Cr"]) if r["Cr"] else None,
                    ("LBN %d" % r["LBN"]) if r["LBN"] else None, ("LDN %d" % r["LDN"]) if r["LDN"] else None,
                    ("VDB %d" % r["VdB"]) if r["VdB"] else None):
            if key and key in stel_names:
                return stel_names[key]
        return None

    def word(r):
        return STEL_WORDS[r["otype"]] if r["otype"] < len(STEL_WORDS) else "Unknown"

    def list_row(name, r):
        return [name, dimensions(r["major"] * 60.0, r["minor"] * 60.0), hms(math.degrees(r["ra"])),
                dms(math.degrees(r["dec"])), "", word(r)]

    caldwell = {}
    for r in stel:
        if r["C"] and r["C"] not in caldwell:
            caldwell[r["C"]] = r
    missing = [k for k in range(1, 110) if k not in caldwell]
    if missing:
        raise ValueError("Caldwell numbers missing: %s" % missing)
    rows_c = []
    for k in range(1, 110):
        r = caldwell[k]
        ref, pop = ref_of(r), popular(r)
        if ref and pop:
            name = "%s (%s)" % (pop, ref)
        else:
            name = ref or pop or ("C%d" % k)
        rows_c.append(list_row(name, r))
    header_list = "name,angular_dimensions,ra,dec,constellation,object_type"
    write(out, "caldwell.csv", header_list, rows_c)
    for key, label, fname in (("LBN", "LBN", "lbn_nebulae.csv"), ("LDN", "LDN", "ldn_nebulae.csv"),
                              ("VdB", "VdB", "vdb_nebulae.csv")):
        seen, rows_l = set(), []
        for r in sorted((r for r in stel if r[key]), key=lambda r: r[key]):
            if r[key] in seen:
                continue
            seen.add(r[key])
            rows_l.append(list_row("%s %d" % (label, r[key]), r))
        write(out, fname, header_list, rows_l)

    # Cross references: other designations of NGC/IC objects.
    def others(r):
        out_ = []
        if r["Sh2"]:
            out_.append("Sh2-%d" % r["Sh2"])
        if r["B"]:
            out_.append("Barnard %d" % r["B"])
        for k, label in (("Cr", "Cr"), ("Mel", "Mel"), ("Tr", "Tr"), ("St", "St"), ("LBN", "LBN"),
                         ("LDN", "LDN"), ("VdB", "VdB"), ("RCW", "RCW")):
            if r[k]:
                out_.append("%s %d" % (label, r[k]))
        if r["Ced"]:
            out_.append("Ced " + r["Ced"])
        return out_

    cross, cross_seen = [], set()
    for r in stel:
        if (r["NGC"] or r["IC"]) and others(r):
            d = ("NGC %d" % r["NGC"]) if r["NGC"] else ("IC %d" % r["IC"])
            if d in cross_seen:
                continue
            cross_seen.add(d)
            cross.append([d, "|".join(others(r))])
    write(out, "ongc-crossrefs.csv", "id,aliases", cross)

    # Extra objects: Sharpless, Barnard and open-cluster lists without NGC/IC numbers.
    extra, extra_seen = [], set()
    for r in stel:
        if r["NGC"] or r["IC"] or r["M"] or r["C"]:
            continue
        names = others(r)
        names = [n for n in names if not n.startswith(("LBN", "LDN", "VdB", "RCW", "Ced"))] + \
                [n for n in names if n.startswith(("LBN", "LDN", "VdB", "RCW", "Ced"))]
        if not names or names[0].startswith(("LBN", "LDN", "VdB", "RCW", "Ced")):
            continue
        if names[0] in extra_seen:
            continue
        extra_seen.add(names[0])
        minor = r["minor"] * 60.0 if r["minor"] > 0 else None
        extra.append([names[0], stel_code(r), num(math.degrees(r["ra"])), num(math.degrees(r["dec"])),
                      num(r["major"] * 60.0 if r["major"] > 0 else None, 3), num(minor, 3),
                      num(r["pa"] if r["pa"] else None, 1), popular(r) or "", "|".join(names[1:])])
    write(out, "ongc-extra.csv", "id,type,ra,dec,major,minor,pa,common,aliases", extra)

    # ---- named stars and constellation figures ----
    stars = kstars_stars()
    by_hd = {}
    for s in stars:
        if s["hd"] > 0:
            by_hd.setdefault(s["hd"], s)
    hip_hd = hip_to_hd()
    hd_hip = {}
    for hip, hd in hip_hd.items():
        hd_hip.setdefault(hd, hip)
    star_names = {}
    for line in open(os.path.join(STELLARIUM, "skycultures/western/star_names.fab"), encoding="utf-8"):
        m = re.match(r"^\s*(\d+)\|_\(\"(.*?)\"\)", line)
        if m:
            star_names.setdefault(int(m.group(1)), m.group(2))
    named_rows = []
    used = set()
    for s in sorted(stars, key=lambda s: s["mag"]):
        hip = hd_hip.get(s["hd"]) if s["hd"] > 0 else None
        common = star_names.get(hip, "") if hip else ""
        if s["mag"] > 5.5 and not common:
            continue
        if common:
            if common in used:
                common = ""
            else:
                used.add(common)
        named_rows.append([str(len(named_rows) + 1), num(s["ra"]), num(s["dec"]), num(s["mag"], 2), s["sp"],
                           str(s["hd"]) if s["hd"] > 0 else "", str(hip) if hip else "", common])
    write(out, "NamedStars.csv", "id,alpha,delta,magnitude,Spectral type,HD,HIP,Common name", named_rows)

    cnames = {}
    for line in open(os.path.join(STELLARIUM, "skycultures/western/constellation_names.eng.fab"), encoding="utf-8"):
        m = re.match(r'^(\w+)\s+"(.*?)"', line)
        if m:
            cnames[m.group(1)] = m.group(2)
    lines_out, missing_stars = [], 0
    for line in open(os.path.join(STELLARIUM, "skycultures/western/constellationship.fab"), encoding="utf-8"):
        parts = line.split()
        if len(parts) < 2 or line.startswith("#"):
            continue
        abbr, n = parts[0], int(parts[1])
        hips = [int(p) for p in parts[2:2 + 2 * n]]
        polylines = []
        for a, b in zip(hips[0::2], hips[1::2]):
            if polylines and polylines[-1][-1] == a:
                polylines[-1].append(b)
            else:
                polylines.append([a, b])

        def point(hip):
            s = by_hd.get(hip_hd.get(hip, -1))
            return None if s is None else "%s,%s" % (num(s["ra"], 4), num(s["dec"], 4))

        texts = []
        for pl in polylines:
            pts = [point(h) for h in pl]
            missing_stars += sum(1 for p in pts if p is None)
            run = []
            for p in pts:  # a star without position breaks the polyline
                if p is None:
                    if len(run) >= 2:
                        texts.append(" ".join(run))
                    run = []
                else:
                    run.append(p)
            if len(run) >= 2:
                texts.append(" ".join(run))
        lines_out.append([abbr, cnames.get(abbr, abbr), "|".join(texts)])
    with open(os.path.join(out, "constellations.csv"), "w", encoding="utf-8", newline="\n") as f:
        f.write("abbr;name;lines\n")
        for r in lines_out:
            f.write(";".join(r) + "\n")
    print("constellations: %d figures, %d line end points without position" % (len(lines_out), missing_stars))


def write(out, name, header, rows):
    with open(os.path.join(out, name), "w", encoding="utf-8", newline="\n") as f:
        f.write(header + "\n")
        for r in rows:
            f.write(",".join(csv_field(c) for c in r) + "\n")
    print("%s: %d rows" % (name, len(rows)))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../../data/catalog"))
