#!/usr/bin/python3
"""Draws Kestrion's own artwork into src/resources: the splash screen, the two window skins, the
logos, the run-button and view-switch images, the documentation viewer's tool-bar icons and the
letter-decoder bitmaps. The images are committed; run this again after changing a drawing.

    /usr/bin/python3 tools/artwork/make_artwork.py [RESOURCES_FOLDER]

Only PIL is needed. The output is deterministic (fixed noise seed), so a re-run without changes
leaves the files as they are.
"""
import os
import random
import sys

from PIL import Image, ImageDraw, ImageFilter, ImageFont

FONT_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"

# The colour that fills the outside of the skins' rounded corners: the window's mask is built from
# the corner pixel, so no drawn pixel may have this colour.
CORNER = (255, 0, 255)
METAL = 168
DARK_BLUE = (20, 40, 140)


def font(size, bold=True):
    return ImageFont.truetype(FONT_BOLD if bold else FONT, size)


def brushed_metal(width, height, base=METAL, seed=1):
    """Grey with horizontal streaks, as brushed aluminium."""
    rng = random.Random(seed)
    image = Image.new("L", (width, height))
    pixels = image.load()
    for y in range(height):
        row = base + rng.randint(-6, 6)
        for x in range(width):
            pixels[x, y] = max(0, min(255, row + rng.randint(-5, 5)))
    image = image.filter(ImageFilter.BoxBlur(1))
    return Image.merge("RGB", (image, image, image))


def recessed(draw, rect, fill=(120, 120, 120), depth=3):
    """A pane sunk into the panel: dark upper-left edge, light lower-right edge."""
    x, y, w, h = rect
    for i in range(depth):
        draw.line([(x - 1 - i, y + h + i), (x - 1 - i, y - 1 - i), (x + w + i, y - 1 - i)], fill=(70, 70, 70))
        draw.line([(x + w + i, y - 1 - i), (x + w + i, y + h + i), (x - 1 - i, y + h + i)], fill=(225, 225, 225))
    draw.rectangle([x, y, x + w - 1, y + h - 1], fill=fill)


def embossed_text(draw, position, text, size):
    x, y = position
    f = font(size)
    draw.text((x + 2, y + 2), text, font=f, fill=(215, 215, 215))
    draw.text((x - 1, y - 1), text, font=f, fill=(95, 95, 95))
    draw.text((x, y), text, font=f, fill=(150, 150, 150))


def window_symbols(draw, minimise, size, close, top, bottom):
    """The three symbols, each inside its click zone (exclusive bounds x0 < x < x1, top < y < bottom)."""
    for x0, x1 in (minimise, size, close):
        draw.rectangle([x0 + 1, top + 1, x1 - 1, bottom - 1], fill=(200, 200, 200), outline=(80, 80, 80))
    cx0, cx1 = minimise
    draw.line([(cx0 + 4, bottom - 5), (cx1 - 4, bottom - 5)], fill=(0, 0, 0), width=2)
    sx0, sx1 = size
    draw.rectangle([sx0 + 4, top + 4, sx1 - 4, bottom - 4], outline=(0, 0, 0), width=1)
    draw.line([(sx0 + 4, top + 5), (sx1 - 4, top + 5)], fill=(0, 0, 0))
    kx0, kx1 = close
    draw.line([(kx0 + 4, top + 4), (kx1 - 4, bottom - 4)], fill=(150, 0, 0), width=2)
    draw.line([(kx0 + 4, bottom - 4), (kx1 - 4, top + 4)], fill=(150, 0, 0), width=2)


def rounded_outline(image, radius):
    """Paints the outside of the rounded corners with the corner colour."""
    width, height = image.size
    mask = Image.new("L", (width, height), 0)
    ImageDraw.Draw(mask).rounded_rectangle([0, 0, width - 1, height - 1], radius=radius, fill=255)
    background = Image.new("RGB", (width, height), CORNER)
    return Image.composite(image, background, mask)


# Pane rectangles (x, y, width, height) of the two window sizes, where the layout puts its widgets.
SKINS = {
    "KSR_Skin_1024x768.png": dict(
        size=(1024, 768), view=(30, 112, 576, 576), contrast=(628, 30, 331, 138),
        panes=[(632, 196, 315, 103), (632, 326, 315, 103), (632, 456, 315, 103), (632, 586, 315, 103)],
        menu=(30, 34, 265, 28), panel=(628, 701, 324, 45), buttons=(330, 696, 286, 56),
        symbols=((967, 983), (983, 999), (1001, 1015), 5, 21), name=(40, 704, 34)),
    "KSR_Skin_1280x1024.png": dict(
        size=(1280, 1024), view=(24, 114, 792, 792), contrast=(840, 65, 420, 165),
        panes=[(843, 263, 414, 134), (843, 433, 414, 134), (843, 603, 414, 134), (843, 773, 414, 134)],
        menu=(20, 34, 265, 28), panel=(840, 948, 420, 40), buttons=(380, 938, 330, 62),
        symbols=((1217, 1234), (1234, 1250), (1250, 1266), 6, 21), name=(40, 944, 44)),
}


def make_skin(layout):
    width, height = layout["size"]
    image = brushed_metal(width, height, seed=width)
    draw = ImageDraw.Draw(image)
    # A bevelled outer rim.
    draw.rounded_rectangle([1, 1, width - 2, height - 2], radius=18, outline=(225, 225, 225), width=2)
    draw.rounded_rectangle([3, 3, width - 4, height - 4], radius=16, outline=(110, 110, 110), width=1)
    recessed(draw, layout["view"], fill=(40, 40, 40))
    recessed(draw, layout["contrast"], fill=(150, 150, 150))
    for pane in layout["panes"]:
        recessed(draw, pane, fill=(160, 160, 160))
    recessed(draw, layout["menu"], fill=(150, 150, 150), depth=2)
    recessed(draw, layout["panel"], fill=(160, 160, 160), depth=2)
    recessed(draw, layout["buttons"], fill=(140, 140, 140), depth=2)
    minimise, size, close, top, bottom = layout["symbols"]
    window_symbols(draw, minimise, size, close, top, bottom)
    x, y, points = layout["name"]
    embossed_text(draw, (x, y), "Kestrion", points)
    return rounded_outline(image, 18)


def make_splash():
    width, height = 434, 258
    image = brushed_metal(width, height, base=150, seed=7)
    draw = ImageDraw.Draw(image)
    draw.rectangle([0, 0, width - 1, height - 1], outline=(60, 60, 60), width=3)
    # A stylised kestrel wing over a slice outline.
    draw.ellipse([30, 60, 150, 200], outline=DARK_BLUE, width=5)
    draw.polygon([(60, 130), (140, 90), (120, 130), (150, 150), (90, 150)], fill=DARK_BLUE)
    draw.text((175, 80), "Kestrion", font=font(44), fill=(20, 20, 20))
    draw.text((178, 140), "Real-time fMRI analysis", font=font(16, bold=False), fill=(30, 30, 30))
    draw.text((178, 162), "and neurofeedback", font=font(16, bold=False), fill=(30, 30, 30))
    draw.text((178, 215), "Version 0.1", font=font(12, bold=False), fill=(40, 40, 40))
    return image


def make_logo(size, colour):
    image = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    draw.ellipse([1, 1, size - 2, size - 2], fill=colour, outline=(255, 255, 255, 255))
    draw.polygon([(size * 0.25, size * 0.6), (size * 0.75, size * 0.3), (size * 0.55, size * 0.7)],
                 fill=(255, 255, 255, 255))
    return image


def button_base():
    image = brushed_metal(85, 40, base=175, seed=85)
    draw = ImageDraw.Draw(image)
    draw.rectangle([0, 0, 84, 39], outline=(90, 90, 90))
    draw.line([(1, 1), (83, 1)], fill=(230, 230, 230))
    draw.line([(1, 1), (1, 38)], fill=(230, 230, 230))
    return image, draw


def record_button(state):
    image, draw = button_base()
    box = [30, 8, 54, 32]
    if state == 0:
        draw.ellipse([box[0] + 1, box[1] + 1, box[2] + 1, box[3] + 1], outline=(230, 230, 230), width=2)
        draw.ellipse(box, outline=(110, 110, 110), width=2)
    else:
        fill = (210, 20, 20) if state == 1 else (20, 170, 40)
        draw.ellipse(box, fill=fill, outline=(60, 60, 60))
    return image


def recording_look():
    image, draw = button_base()
    draw.rectangle([32, 10, 52, 30], fill=DARK_BLUE, outline=(10, 10, 60))
    return image


def skip_button(forward, filled):
    image, draw = button_base()
    if forward:
        triangle = [(30, 9), (30, 31), (49, 20)]
        bar = [50, 9, 55, 31]
    else:
        triangle = [(55, 9), (55, 31), (36, 20)]
        bar = [30, 9, 35, 31]
    if filled:
        draw.polygon(triangle, fill=DARK_BLUE)
        draw.rectangle(bar, fill=DARK_BLUE)
    else:
        shifted = [(x + 1, y + 1) for x, y in triangle]
        draw.polygon(shifted, outline=(230, 230, 230))
        draw.polygon(triangle, outline=(100, 100, 100))
        draw.rectangle(bar, outline=(100, 100, 100))
    return image


def view_icon(kind):
    image = Image.new("RGBA", (46, 46), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    if kind == "EPISlices":  # a 3 x 3 mosaic of slices
        for r in range(3):
            for c in range(3):
                x, y = 4 + 13 * c, 4 + 13 * r
                draw.rectangle([x, y, x + 11, y + 11], fill=(70, 70, 70), outline=(230, 230, 230))
                draw.ellipse([x + 2, y + 2, x + 9, y + 9], fill=(170, 170, 170))
    elif kind == "EPISlices3D":  # three orthogonal planes of the EPI volume
        draw.polygon([(6, 16), (30, 6), (40, 16), (16, 26)], fill=(150, 150, 150), outline=(30, 30, 30))
        draw.rectangle([6, 16, 16, 40], fill=(110, 110, 110), outline=(30, 30, 30))
        draw.polygon([(16, 26), (40, 16), (40, 30), (16, 40)], fill=(90, 90, 90), outline=(30, 30, 30))
    elif kind == "VMR":  # a sagittal head outline
        draw.ellipse([6, 4, 40, 40], fill=(200, 200, 200), outline=(40, 40, 40), width=2)
        draw.ellipse([12, 10, 34, 30], fill=(150, 150, 150))
        draw.rectangle([18, 36, 28, 44], fill=(200, 200, 200), outline=(40, 40, 40))
    else:  # a hemisphere seen from the side, left or right
        left = kind == "LeftHemi"
        draw.pieslice([4, 6, 42, 40], 90 if left else 270, 270 if left else 90, fill=(230, 160, 130),
                      outline=(90, 40, 30), width=2)
        for i in range(3):
            y = 14 + 7 * i
            x0, x1 = (10, 22) if left else (24, 36)
            draw.arc([x0, y - 3, x1, y + 3], 0, 180, fill=(120, 60, 40), width=2)
    return image


def zoom_icon(plus):
    image = Image.new("RGBA", (48, 48), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    draw.ellipse([4, 4, 32, 32], outline=(40, 40, 40), width=4, fill=(220, 235, 255))
    draw.line([(28, 28), (44, 44)], fill=(40, 40, 40), width=6)
    draw.line([(11, 18), (25, 18)], fill=(20, 20, 20), width=4)
    if plus:
        draw.line([(18, 11), (18, 25)], fill=(20, 20, 20), width=4)
    return image


def docviewer_icon(kind):
    image = Image.new("RGBA", (48, 48), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    blue = (30, 80, 200)
    if kind == "ArrowLeftBlue":
        draw.polygon([(4, 24), (22, 6), (22, 16), (44, 16), (44, 32), (22, 32), (22, 42)], fill=blue)
    elif kind == "ArrowRightBlue":
        draw.polygon([(44, 24), (26, 6), (26, 16), (4, 16), (4, 32), (26, 32), (26, 42)], fill=blue)
    elif kind == "Home":
        draw.polygon([(24, 4), (44, 22), (4, 22)], fill=(180, 40, 40))
        draw.rectangle([10, 22, 38, 44], fill=(230, 220, 190), outline=(60, 60, 60))
        draw.rectangle([20, 30, 28, 44], fill=(120, 80, 40))
    elif kind == "Synch":
        draw.arc([6, 6, 42, 42], 200, 340, fill=(30, 150, 60), width=5)
        draw.arc([6, 6, 42, 42], 20, 160, fill=(30, 150, 60), width=5)
        draw.polygon([(40, 14), (44, 26), (32, 22)], fill=(30, 150, 60))
        draw.polygon([(8, 34), (4, 22), (16, 26)], fill=(30, 150, 60))
    else:
        return zoom_icon(kind == "MagnifierPlus_48") if kind != "MagnifierSearch_48" else search_icon()
    return image


def search_icon():
    image = Image.new("RGBA", (48, 48), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    draw.ellipse([4, 4, 32, 32], outline=(40, 40, 40), width=4, fill=(255, 250, 200))
    draw.line([(28, 28), (44, 44)], fill=(40, 40, 40), width=6)
    return image


LETTERS = ["_ABCDEFGH", "IJKLMNOPQ", "RSTUVWXYZ"]
TASKS = ["Motor imagery", "Mental calculation", "Inner speech"]
# Highlighted columns of each letter-matrix image; "cue" shows the table without highlight.
LETTER_MATRICES = {"00-10": (0, 1, 2), "10-20": (1, 2, 3, 4, 5), "20-30": (2, 4, 5, 6, 7, 8),
                   "30-40": (5, 7, 8), "40-50": (8,), "50-70": (), "cue": ()}


def task_label(draw, row, task):
    """The task's name in the 153-pixel column left of its row, on one line when it fits, otherwise
    broken into lines of whole words; the lines are centred in the row's 72 pixels."""
    f, room = font(15), 153 - 2 * 6
    lines = []
    for word in task.split():
        if lines and draw.textlength(lines[-1] + " " + word, font=f) <= room:
            lines[-1] += " " + word
        else:
            lines.append(word)
    if any(draw.textlength(line, font=f) > room for line in lines):
        raise SystemExit("the task name %r does not fit the letter table's name column" % task)
    step = 19
    top = 72 * row + (72 - step * len(lines)) // 2
    for i, line in enumerate(lines):
        draw.text((6, top + i * step), line, font=f, fill=(0, 0, 0))


def letter_matrix(highlighted, cue):
    image = Image.new("RGB", (730, 217), (255, 255, 255))
    draw = ImageDraw.Draw(image)
    for row, task in enumerate(TASKS):
        task_label(draw, row, task)
        for column in range(9):
            x, y = 153 + 64 * column, 72 * row
            fill = (192, 192, 192) if column in highlighted else (96, 96, 96)
            draw.rectangle([x, y, x + 63, min(y + 71, 216)], fill=fill, outline=(0, 0, 0))
            symbol = "-" if LETTERS[row][column] == "_" else LETTERS[row][column]
            draw.text((x + 18, y + 12), symbol, font=font(40), fill=(0, 0, 0))
    if cue:
        draw.rectangle([0, 0, 729, 216], outline=(255, 255, 0), width=4)
    return image


def save(image, path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    image.save(path, optimize=True) if path.endswith(".png") else image.save(path)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../../src/resources")
    images = os.path.join(root, "images")
    save(make_splash(), os.path.join(images, "KSR_Splash_v32.png"))
    for name, layout in SKINS.items():
        save(make_skin(layout), os.path.join(images, name))
    save(make_logo(18, (20, 40, 140, 255)), os.path.join(images, "KSRLogo4.png"))
    save(make_logo(24, (140, 20, 20, 255)), os.path.join(images, "KSRLogo3.png"))
    for kind in ("EPISlices", "EPISlices3D", "VMR", "LeftHemi", "RightHemi"):
        save(view_icon(kind), os.path.join(images, kind + "Icon46.png"))
    save(zoom_icon(True), os.path.join(images, "ZoomIn_48.png"))
    save(zoom_icon(False), os.path.join(images, "ZoomOut_48.png"))
    buttons = os.path.join(images, "buttons")
    for state in range(3):
        save(record_button(state), os.path.join(buttons, "Record%d.png" % state))
    save(recording_look(), os.path.join(buttons, "Recording.png"))
    for filled in (0, 1):
        save(skip_button(True, filled), os.path.join(buttons, "NextRun%d.png" % filled))
        save(skip_button(False, filled), os.path.join(buttons, "PreviousRun%d.png" % filled))
    docviewer = os.path.join(root, "images_docviewer")
    for kind in ("ArrowLeftBlue", "ArrowRightBlue", "Home", "Synch", "MagnifierMinus_48", "MagnifierPlus_48",
                 "MagnifierSearch_48"):
        save(docviewer_icon(kind), os.path.join(docviewer, kind + ".png"))
    bitmaps = os.path.join(root, "bitmaps")
    for name, highlighted in LETTER_MATRICES.items():
        save(letter_matrix(highlighted, name == "cue"), os.path.join(bitmaps, name + ".bmp"))


if __name__ == "__main__":
    main()
