#!/usr/bin/env python3
"""Prints the README's keyboard shortcut table from the default configuration."""
import pathlib
import re

WHAT = {
    "quit": "Quit", "open": "Open an image or label file", "open_dir": "Open a folder",
    "open_next": "Next image (hold Ctrl+Shift to carry the shapes over)",
    "open_prev": "Previous image (hold Ctrl+Shift to carry the shapes over)",
    "save": "Save", "save_as": "Save as", "save_to": "Change the output folder",
    "delete_file": "Delete the label file", "close": "Close the file",
    "toggle_keep_prev_mode": "Keep the previous annotation on/off",
    "create_polygon": "Draw polygons", "create_rectangle": "Draw rectangles",
    "create_circle": "Draw circles", "create_line": "Draw lines", "create_point": "Draw points",
    "create_linestrip": "Draw line strips", "edit_polygon": "Edit mode",
    "create_ai_polygon_box": "Outline the object in a box", "create_scissors_polygon": "Scissors along edges",
    "create_wand_polygon": "Magic wand",
    "create_brush": "Paint masks (the brush)",
    "create_eraser": "Erase mask pixels",
    "create_keypoints": "Place keypoints by their template",
    "delete_polygon": "Delete the selected shapes", "duplicate_polygon": "Duplicate the selected shapes",
    "copy_polygon": "Copy the selected shapes", "paste_polygon": "Paste shapes",
    "undo": "Undo", "redo": "Redo what Undo took back", "undo_last_point": "Take back the last point while drawing",
    "remove_selected_point": "Remove the highlighted vertex", "edit_label": "Edit the label",
    "zoom_in": "Zoom in", "zoom_out": "Zoom out", "zoom_to_original": "Original size",
    "fit_window": "Fit window", "fit_width": "Fit width",
}

config = pathlib.Path(__file__).resolve().parent.parent / "resources/config/default_config.yaml"
in_block = False
print("| Action | Keys |")
print("|---|---|")
for line in config.read_text(encoding="utf-8").splitlines():
    if line.startswith("shortcuts:"):
        in_block = True
        continue
    if in_block and line and not line.startswith(" "):
        break
    match = re.match(r"^  (\w+): (.*?)\s*(#.*)?$", line) if in_block else None
    if not match:
        continue
    name, value = match.group(1), match.group(2)
    keys = "—" if value in ("null", "~", "") else ", ".join(
        f"`{k.strip()}`" for k in value.strip("[]").split(","))
    print(f"| {WHAT.get(name, name)} | {keys} |")
