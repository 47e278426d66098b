"""An area of a window's pixels, read straight from the X server.

ImageMagick's `import` starts a process and reads the window's attributes for
every picture, 130-180 ms each: a poll that waits for something to show would
see it that much late. This reads the area with XGetImage on one connection
kept open (about 3 ms), the same bytes as `import -window W -crop G -depth 8
ppm:-` gives after its header. Only the 24-bit TrueColor visuals Xvfb gives
are read (32 bits a pixel, least significant byte first).
"""

import ctypes
import ctypes.util

Z_PIXMAP = 2
ALL_PLANES = 0xFFFFFFFFFFFFFFFF
LSB_FIRST = 0


class _XImage(ctypes.Structure):
    # The leading fields of Xlib's XImage, as its header lays them out.
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class XArea:
    """Reads areas of windows on one X display. Close it before its X server ends: Xlib ends the
    process when a connection it uses was dropped."""

    def __init__(self, display_name):
        self._x = ctypes.CDLL(ctypes.util.find_library("X11"))
        self._x.XOpenDisplay.restype = ctypes.c_void_p
        self._x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self._x.XGetImage.restype = ctypes.POINTER(_XImage)
        self._x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                      ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self._x.XFree.argtypes = [ctypes.c_void_p]
        self._x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self._display = self._x.XOpenDisplay(display_name.encode())
        if not self._display:
            raise RuntimeError("cannot open display %s" % display_name)

    def rgb(self, window, geometry):
        """The RGB bytes of the area (an ImageMagick geometry WxH+X+Y, relative to the window),
        row by row."""
        size, x, y = geometry.split("+")
        width, height = (int(n) for n in size.split("x"))
        image = self._x.XGetImage(self._display, int(window, 0), int(x), int(y), width, height, ALL_PLANES,
                                  Z_PIXMAP)
        if not image:
            raise RuntimeError("cannot read %s of window %s" % (geometry, window))
        try:
            # Read out before the image is freed: the structure is a view of Xlib's memory.
            found = image.contents
            per_line, rows = found.bytes_per_line, found.height
            layout = (found.bits_per_pixel, found.byte_order)
            raw = ctypes.string_at(found.data, per_line * rows)
        finally:
            # XDestroyImage is a macro over the image's own destroy function,
            # which frees the data and the structure as these calls do.
            self._x.XFree(ctypes.cast(image.contents.data, ctypes.c_void_p))
            self._x.XFree(ctypes.cast(image, ctypes.c_void_p))
        if layout != (32, LSB_FIRST):
            raise RuntimeError("unexpected pixel layout: %d bits, byte order %d" % layout)
        out = bytearray(width * height * 3)
        for row in range(height):
            line = raw[row * per_line:row * per_line + width * 4]
            at = row * width * 3
            out[at:at + width * 3:3] = line[2::4]
            out[at + 1:at + width * 3:3] = line[1::4]
            out[at + 2:at + width * 3:3] = line[0::4]
        return bytes(out)

    def close(self):
        if self._display:
            self._x.XCloseDisplay(self._display)
            self._display = None
