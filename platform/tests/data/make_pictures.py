import subprocess, struct, os, sys
from PIL import Image
out = sys.argv[1]
W, H = 13, 7
CUBE = [(0,0,0),(255,0,0),(0,255,0),(0,0,255),(255,255,0),(255,0,255),(0,255,255),(255,255,255)]
def colour(x, y): return CUBE[(x*3 + y*5 + x*y) % 8]
def grey(x, y): return 85 * ((x + 2*y) % 4)
def mono(x, y): return 255 if (x + y*y) % 3 == 0 else 0
c = Image.new('RGB', (W, H)); g = Image.new('L', (W, H)); m = Image.new('1', (W, H))
for y in range(H):
    for x in range(W):
        c.putpixel((x, y), colour(x, y)); g.putpixel((x, y), grey(x, y)); m.putpixel((x, y), mono(x, y))
c.save('colour.png'); g.save('grey.png'); m.save('mono.png')
IM = 'convert'
def im(src, dst, *args, fmt=''): subprocess.check_call([IM, src, *args, fmt + os.path.join(out, dst)])
# PIL's own BMP writer: 40-byte headers, uncompressed.
c.save(os.path.join(out, 'pil-rgb24.bmp'))
g.save(os.path.join(out, 'pil-grey8.bmp'))
m.save(os.path.join(out, 'pil-mono1.bmp'))
c.quantize(8).save(os.path.join(out, 'pil-palette8.bmp'))
# ImageMagick.
im('colour.png', 'im-rle8.bmp', '-type', 'Palette', '-compress', 'RLE', fmt='BMP3:')
im('colour.png', 'im-rle8-v5.bmp', '-colors', '8', '-depth', '4', '-compress', 'RLE')
im('colour.png', 'im-palette4-v5.bmp', '-type', 'Palette')
im('grey.png', 'im-grey-rle8-v4.bmp', '-type', 'Grayscale')
im('colour.png', 'im-rgb565.bmp', '-define', 'bmp:subtype=RGB565')
im('colour.png', 'im-argb1555.bmp', '-alpha', 'set', '-define', 'bmp:subtype=ARGB1555')
im('colour.png', 'im-rgba32-v5.bmp', '-type', 'TrueColorAlpha')
im('colour.png', 'im-rgb24-v3.bmp', '-type', 'TrueColor', fmt='BMP3:')
im('colour.png', 'im-os2-24.bmp', fmt='BMP2:')
im('colour.png', 'im-os2-palette4.bmp', '-type', 'Palette', fmt='BMP2:')
im('mono.png', 'im-mono1-v4.bmp', '-type', 'Bilevel')
