#!/usr/bin/python3
"""Draws Dravelle's ball picture, a small globe of 30 x 30 pixels with transparent corners.

Usage: /usr/bin/python3 tools/dravelle/make_ball.py src/dravelle/earth2.png
The picture is our own drawing; its size enters the game's edge and path arithmetic.
"""
import sys

from PIL import Image, ImageDraw

SIZE = 30
SCALE = 8  # drawn large, then reduced, for smooth edges


def main(path):
    big = SIZE * SCALE
    image = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    draw.ellipse((SCALE // 2, SCALE // 2, big - SCALE // 2, big - SCALE // 2), fill=(40, 90, 200, 255))
    land = (60, 160, 70, 255)
    # Three land masses, kept inside the disc by the mask below.
    draw.polygon([(60, 40), (120, 30), (130, 90), (90, 130), (50, 100)], fill=land)
    draw.polygon([(150, 110), (200, 120), (190, 190), (140, 200), (130, 150)], fill=land)
    draw.ellipse((40, 160, 90, 200), fill=land)
    # Polar caps.
    draw.ellipse((95, 8, 145, 28), fill=(235, 240, 245, 255))
    draw.ellipse((90, 214, 150, 234), fill=(235, 240, 245, 255))
    mask = Image.new("L", (big, big), 0)
    ImageDraw.Draw(mask).ellipse((SCALE // 2, SCALE // 2, big - SCALE // 2, big - SCALE // 2), fill=255)
    globe = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    globe.paste(image, (0, 0), mask)
    globe.resize((SIZE, SIZE), Image.LANCZOS).save(path, "PNG")


if __name__ == "__main__":
    main(sys.argv[1])
