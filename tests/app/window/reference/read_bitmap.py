"""Reads a bitmap with Pillow and prints its format, size and the RGB of the asked pixels.

usage: read_bitmap.py FILE [X Y ...]
Output: "<format> <width> <height>" on the first line, then "x y r g b" per asked pixel.
"""
import sys

from PIL import Image


def main():
    path = sys.argv[1]
    points = [int(v) for v in sys.argv[2:]]
    with Image.open(path) as image:
        print(image.format, image.width, image.height)
        rgb = image.convert("RGB")
        for x, y in zip(points[0::2], points[1::2]):
            r, g, b = rgb.getpixel((x, y))
            print(x, y, r, g, b)
    return 0


if __name__ == "__main__":
    sys.exit(main())
