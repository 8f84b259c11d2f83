"""The tree that `cmake --install` lays out under /usr, as the Debian package ships it.

The manual pages must document every command and option the programs' --help shows, and
render without warnings; the desktop entry and the AppStream metadata must pass their own
validators and name each other, the icon and the programs; the installed program must find its
translation; the Python distribution must carry the project's version.

Run by ctest with MARKORA_BUILD_DIR, MARKORA_VERSION, MARKORA_EXE and MARKORA_DATASET_EXE set.
"""

import gzip
import importlib.metadata
import os
import pathlib
import re
import shutil
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ET

BUILD = pathlib.Path(os.environ["MARKORA_BUILD_DIR"])
VERSION = os.environ["MARKORA_VERSION"]
PROGRAMS = {"markora": os.environ["MARKORA_EXE"], "markora-dataset": os.environ["MARKORA_DATASET_EXE"]}


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, timeout=120, **kwargs)


def squeeze(text):
    return " ".join(text.split())


def help_of(program, words):
    done = run([PROGRAMS[program], *words, "--help"], env=dict(os.environ, HOME="~"))
    assert done.returncode == 0, done.stderr
    return done.stdout


def commands(program, words=()):
    """Every command path of the program, from the "Subcommands:" lists of its --help."""
    paths = [list(words)]
    listing = help_of(program, list(words)).split("Subcommands:\n", 1)
    if len(listing) == 2:
        for line in listing[1].splitlines():
            if re.match(r"^  \S", line):
                paths += commands(program, [*words, line.split()[0]])
    return paths


def entries(help_text, headings):
    """Each entry of the given lists of a --help text as one line of text: the option or
    positional, then its description with its continuation lines."""
    found, heading = [], None
    for line in help_text.splitlines():
        if re.match(r"^\S.*:$", line):
            heading = line[:-1]
        elif heading in headings and re.match(r"^  \S", line):
            found.append(line)
        elif heading in headings and found and re.match(r"^\s{20,}\S", line):
            found[-1] += " " + line
    return [squeeze(entry) for entry in found]


class InstalledTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="markora-install-")
        destdir = pathlib.Path(cls.tmp) / "dest"
        done = run(["cmake", "--install", str(BUILD), "--prefix", "/usr"], env=dict(os.environ, DESTDIR=str(destdir)))
        if done.returncode != 0:
            raise RuntimeError("cmake --install failed: " + done.stdout + done.stderr)
        cls.usr = destdir / "usr"

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def rendered(self, page):
        """The page as man shows it, in plain text on very long lines, and groff's warnings."""
        source = gzip.decompress((self.usr / "share/man/man1" / (page + ".1.gz")).read_bytes())
        done = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-rLL=2000n", "-rHY=0", "-P-cbou"],
                              input=source, capture_output=True, timeout=60)
        return done.stdout.decode(), done.stderr.decode()

    def test_manual_pages_document_every_command_and_option(self):
        for page in PROGRAMS:
            with self.subTest(page=page):
                text, warnings = self.rendered(page)
                self.assertEqual(warnings, "")
                flat = squeeze(text)
                for words in commands(page):
                    help_text = help_of(page, words)
                    usage = re.search(r"^Usage: (.*)$", help_text, re.M).group(1)
                    self.assertTrue(squeeze(usage) in flat, "no usage of '{}'".format(" ".join(words)))
                    # A subcommand's section lists its positionals and options, not its help flag.
                    headings = ("Positionals", "Options") if words else ("Positionals", "Options", "Subcommands")
                    for entry in entries(help_text, headings):
                        if words and entry.startswith("-h,--help"):
                            continue
                        self.assertTrue(entry in flat, "{!r} of '{}' is missing".format(entry, " ".join([page, *words])))

    def test_manual_pages_have_their_hand_written_parts(self):
        table = {
            "markora": ("markora - annotate images with labelled shapes",
                        ["DESCRIPTION", "OPTIONS", "CONFIGURATION", "EXIT STATUS", "FILES", "EXAMPLES", "SEE ALSO"]),
            "markora-dataset": ("markora-dataset - check, convert and export the label files of a dataset",
                                ["DESCRIPTION", "OPTIONS", "EXIT STATUS", "COMMANDS", "EXAMPLES", "SEE ALSO"]),
        }
        for page, (name_line, sections) in table.items():
            with self.subTest(page=page):
                text, _ = self.rendered(page)
                headings = re.findall(r"^([A-Z][A-Z ]+)$", text, re.M)
                self.assertEqual([h for h in headings if h in sections], sections)
                self.assertIn(name_line, squeeze(text))
                # whatis and apropos read the NAME section through lexgrog.
                done = run(["lexgrog", str(self.usr / "share/man/man1" / (page + ".1.gz"))])
                self.assertIn('"' + name_line + '"', done.stdout)

    def test_desktop_entry_and_metainfo_pass_their_validators_and_agree(self):
        metainfo = self.usr / "share/metainfo/io.github.markora.Markora.metainfo.xml"
        desktop_dir = self.usr / "share/applications"
        # validate-tree reads the metainfo together with the desktop entry and icon it names.
        for command in (["appstreamcli", "validate-tree", "--no-net", "--explain", str(self.usr.parent)],
                        ["desktop-file-validate", *map(str, desktop_dir.glob("*.desktop"))]):
            done = run(command)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            self.assertNotRegex(done.stdout + done.stderr, r"(?m)^(E|W|error|warning):")

        component = ET.parse(metainfo).getroot()
        launchable = component.find("launchable[@type='desktop-id']").text
        entry = (desktop_dir / launchable).read_text(encoding="utf-8")
        fields = dict(line.split("=", 1) for line in entry.splitlines() if "=" in line)
        self.assertTrue((self.usr / "bin" / fields["Exec"].split()[0]).is_file())
        self.assertTrue(list((self.usr / "share/icons/hicolor").glob("*/apps/" + fields["Icon"] + ".png")))
        for binary in component.iter("binary"):
            self.assertTrue((self.usr / "bin" / binary.text).is_file(), binary.text)
        newest = component.find("releases/release").get("version")
        self.assertEqual(newest, VERSION, "the newest release of the metainfo is not the project's version")

    def test_installed_program_loads_its_translation_from_the_data_folder(self):
        home = pathlib.Path(self.tmp) / "home"
        home.mkdir(exist_ok=True)
        env = dict(os.environ, HOME=str(home), XDG_CONFIG_HOME=str(home / ".config"),
                   XDG_DATA_HOME=str(home / ".local/share"), XDG_CACHE_HOME=str(home / ".cache"),
                   QT_QPA_PLATFORM="offscreen")
        done = run([str(self.usr / "bin/markora"), "--reset-config", "--logger-level", "debug",
                    "--config", "{language: en}"], env=env)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("Interface language: en ({})".format(self.usr / "share/markora/translate"),
                      done.stdout + done.stderr)
        self.assertEqual(sorted(p.name for p in (self.usr / "bin").iterdir()), ["markora", "markora-dataset"])

    def test_python_distribution_has_the_project_version(self):
        site = self.usr / "lib/python3/dist-packages"
        found = [d for d in importlib.metadata.distributions(path=[str(site)]) if d.metadata["Name"] == "markora"]
        self.assertEqual([d.version for d in found], [VERSION])
        self.assertEqual(found[0].read_text("top_level.txt").split(), ["markora"])
        package = site / "markora"
        self.assertTrue((package / "__init__.py").is_file())
        self.assertTrue(list(package.glob("_markora*.so")))


if __name__ == "__main__":
    unittest.main()
