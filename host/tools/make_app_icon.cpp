// Draws the program icon, a cream quaver on a walnut tile, and writes it as a one-image
// 48 x 48, 32-bit .ico file. Built and run on the build machine.
//   make_app_icon <output.ico>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kSize = 48;
// 4 by 4 gives 16 samples per pixel; the share of them inside the tile becomes the pixel's alpha.
constexpr int kSamples = 4;  // per axis, for smooth edges

struct Colour {
  double r, g, b;
};

double Clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// Tests whether the distance from the point to the inner square [lo, hi] is at most the radius.
// With inset 1 and radius 9, lo is 10 and hi is 38: the point (2, 2) lies 8 from both edges, 128 >
// 81, so it is outside the corner; (24, 1.5) lies only 8.5 above, so it is inside.
bool InRoundedSquare(double x, double y, double inset, double radius) {
  const double lo = inset + radius;
  const double hi = kSize - inset - radius;
  const double dx = std::max({lo - x, 0.0, x - hi});
  const double dy = std::max({lo - y, 0.0, y - hi});
  return dx * dx + dy * dy <= radius * radius;
}

bool InNoteHead(double x, double y) {
  const double angle = -0.45;
  const double cx = 18.5, cy = 34.5;
  // Rotates the point about the head's centre by the angle, then tests it against an ellipse with
  // semi-axes 7.2 and 5.0.
  const double u = (x - cx) * std::cos(angle) - (y - cy) * std::sin(angle);
  const double v = (x - cx) * std::sin(angle) + (y - cy) * std::cos(angle);
  return (u * u) / (7.2 * 7.2) + (v * v) / (5.0 * 5.0) <= 1.0;
}

bool InStem(double x, double y) { return x >= 23.4 && x <= 26.0 && y >= 10.0 && y <= 33.0; }

double DistanceToSegment(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay;
  // Projects the point onto the segment and clamps the parameter to 0..1, so points beyond either
  // end measure to that endpoint.
  const double t = Clamp01(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy));
  const double qx = ax + t * dx - px, qy = ay + t * dy - py;
  return std::sqrt(qx * qx + qy * qy);
}

// The flag: a quadratic curve from the stem's top, swinging right and down.
bool InFlag(double x, double y) {
  const double p0x = 25.0, p0y = 10.5, p1x = 36.0, p1y = 16.0, p2x = 33.5, p2y = 27.0;
  double nearest = 1e9;
  constexpr int kSteps = 24;
  double previousX = p0x, previousY = p0y;
  // Approximates the curve with 24 straight chords and keeps the least distance to any of them.
  for (int i = 1; i <= kSteps; ++i) {
    const double t = static_cast<double>(i) / kSteps;
    const double a = (1 - t) * (1 - t), b = 2 * (1 - t) * t, c = t * t;
    const double qx = a * p0x + b * p1x + c * p2x;
    const double qy = a * p0y + b * p1y + c * p2y;
    nearest = std::min(nearest, DistanceToSegment(x, y, previousX, previousY, qx, qy));
    previousX = qx;
    previousY = qy;
  }
  // Tapers from 2.4 at y 10 or above to 1.2 at y 27 or below; at y 18.5 the thickness is 1.8.
  const double thickness = 2.4 - 1.2 * Clamp01((y - 10.0) / 17.0);
  return nearest <= thickness;
}

// Little-endian, as the .ico format requires: 0x1234 is written as 0x34, 0x12.
void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, static_cast<uint16_t>(v));
  Put16(out, static_cast<uint16_t>(v >> 16));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_app_icon <output.ico>\n");
    return 2;
  }

  const Colour walnutTop{0.47, 0.31, 0.22}, walnutBottom{0.33, 0.20, 0.14};
  const Colour rim{0.80, 0.64, 0.36}, cream{0.97, 0.92, 0.80};

  // Top-down BGRA rows; the .ico stores them bottom-up.
  std::vector<uint8_t> pixels(kSize * kSize * 4);
  for (int row = 0; row < kSize; ++row) {
    for (int column = 0; column < kSize; ++column) {
      double r = 0, g = 0, b = 0, coverage = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const double x = column + (sx + 0.5) / kSamples;
          const double y = row + (sy + 0.5) / kSamples;
          if (!InRoundedSquare(x, y, 1.0, 9.0)) continue;
          Colour c;
          // The note is tested first, so it is drawn over both the rim and the gradient.
          if (InNoteHead(x, y) || InStem(x, y) || InFlag(x, y)) {
            c = cream;
          } else if (!InRoundedSquare(x, y, 2.6, 7.4)) {
            c = rim;
          } else {
            const double t = y / kSize;
            c = {walnutTop.r + (walnutBottom.r - walnutTop.r) * t,
                 walnutTop.g + (walnutBottom.g - walnutTop.g) * t,
                 walnutTop.b + (walnutBottom.b - walnutTop.b) * t};
          }
          r += c.r;
          g += c.g;
          b += c.b;
          coverage += 1;
        }
      }
      uint8_t* pixel = &pixels[(row * kSize + column) * 4];
      // Colour is the mean over covered samples only and is not premultiplied. Pixels with no
      // coverage keep the vector's zero bytes: transparent black.
      if (coverage > 0) {
        pixel[0] = static_cast<uint8_t>(std::lround(255 * b / coverage));
        pixel[1] = static_cast<uint8_t>(std::lround(255 * g / coverage));
        pixel[2] = static_cast<uint8_t>(std::lround(255 * r / coverage));
      }
      // Half coverage, 8 of 16 samples, gives lround(127.5) = 128.
      pixel[3] = static_cast<uint8_t>(std::lround(255 * coverage / (kSamples * kSamples)));
    }
  }

  // Mask rows are padded to 4 bytes: (48 + 31) / 32 * 4 = 8 bytes per row, so the image is 40 +
  // 9216 + 384 = 9640 bytes.
  constexpr uint32_t kMaskRowBytes = ((kSize + 31) / 32) * 4;
  constexpr uint32_t kImageBytes = 40 + kSize * kSize * 4 + kMaskRowBytes * kSize;

  std::vector<uint8_t> out;
  // Icon directory: reserved, type 1 (icon), one image.
  Put16(out, 0);
  Put16(out, 1);
  Put16(out, 1);
  // Its entry: 48 x 48, no palette, 1 plane, 32 bits, size, offset.
  out.push_back(kSize);
  out.push_back(kSize);
  out.push_back(0);
  out.push_back(0);
  Put16(out, 1);
  Put16(out, 32);
  Put32(out, kImageBytes);
  // The image starts after the 6-byte directory and its single 16-byte entry, at offset 22.
  Put32(out, 6 + 16);
  // The bitmap header: the height counts the colour rows and the mask rows.
  Put32(out, 40);
  Put32(out, kSize);
  Put32(out, kSize * 2);
  Put16(out, 1);
  Put16(out, 32);
  // Compression 0 means uncompressed; the image size that follows is 9216 + 384 = 9600.
  Put32(out, 0);
  Put32(out, kSize * kSize * 4 + kMaskRowBytes * kSize);
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, 0);
  for (int row = kSize - 1; row >= 0; --row) {
    out.insert(out.end(), &pixels[row * kSize * 4], &pixels[(row + 1) * kSize * 4]);
  }
  // The mask: set bits are transparent.
  for (int row = kSize - 1; row >= 0; --row) {
    std::vector<uint8_t> mask(kMaskRowBytes, 0);
    for (int column = 0; column < kSize; ++column) {
      // Most significant bit first: column 0 sets 0x80 of byte 0, column 9 sets 0x40 of byte 1.
      if (pixels[(row * kSize + column) * 4 + 3] == 0) mask[column / 8] |= 0x80 >> (column % 8);
    }
    out.insert(out.end(), mask.begin(), mask.end());
  }

  std::FILE* file = std::fopen(argv[1], "wb");
  if (file == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
  // Succeeds only when every byte was written and the file closed without error; both failures
  // exit with 1.
  return std::fclose(file) == 0 && written ? 0 : 1;
}
