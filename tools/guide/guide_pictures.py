#!/usr/bin/python3
"""Cuts and reduces the screenshots of scripts/guide-screenshots into the user's guide's pictures.

  guide_pictures.py SHOTS_FOLDER IMAGES_FOLDER

Each picture of the guide comes from one screenshot: the demo's screen (Kestrion's 1280 x 1024 window
at the top left, the neurofeedback window and Dravelle beside it) or a window the tests saved. Pictures
wider than 960 pixels are reduced to that width; all are stored as optimised PNG with a palette, which
keeps the guide small. A screenshot that is missing is reported and its picture left as it was."""

import os
import sys

from PIL import Image

# picture: (screenshot, crop box or None)
PICTURES = {
    "main-window-run.png": ("volume-90.png", (0, 0, 1280, 1024)),
    "neurofeedback.png": ("volume-90.png", None),
    "settings-editor.png": ("window-edit-ksr-file.png", None),
    "master-file.png": ("window-edit-masterksr-file.png", None),
    "protocol-editor.png": ("window-stimulation-protocol.png", None),
    "post-processing.png": ("window-post-processing.png", None),
    "roi-glm.png": ("roi-glm-plot.png", None),
    "svm-training.png": ("window-svm-training.png", None),
    "letter-decoder.png": ("window-bold-decoder.png", None),
    "dravelle.png": ("dravelle.png", None),
    "surface-view.png": ("surface-view-sphere-roi.png", None),
    "documentation-viewer.png": ("documentation-viewer.png", None),
}
WIDTH = 960


def main():
    shots, images = sys.argv[1], sys.argv[2]
    os.makedirs(images, exist_ok=True)
    missing = []
    for picture, (shot, box) in PICTURES.items():
        path = os.path.join(shots, shot)
        if not os.path.exists(path):
            missing.append(shot)
            continue
        image = Image.open(path).convert("RGB")
        if box:
            image = image.crop(box)
        if image.width > WIDTH:
            image = image.resize((WIDTH, round(image.height * WIDTH / image.width)), Image.LANCZOS)
        image.quantize(colors=256, method=Image.MEDIANCUT).save(os.path.join(images, picture), optimize=True)
        print("%s <- %s" % (picture, shot))
    if missing:
        print("missing screenshots: " + ", ".join(missing))
        sys.exit(1)


if __name__ == "__main__":
    main()
