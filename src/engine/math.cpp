// Vector, colour and matrix helpers.
#include "engine/math.h"

#include <cstdio>
#include <cstring>

namespace engine {

// `ok` is cleared first, so each early return reports failure and gives the default white. For
// "#80FF00" the bytes are 128, 255 and 0, and alpha keeps its preset 255.
Color Color::FromHex(const char* text, bool* ok) {
  if (ok) *ok = false;
  if (!text || text[0] != '#') return {};
  size_t n = std::strlen(text + 1);
  if (n != 6 && n != 8) return {};
  unsigned v[4] = {0, 0, 0, 255};
  for (size_t i = 0; i < n / 2; ++i) {
    unsigned byte = 0;
    for (int k = 0; k < 2; ++k) {
      char c = text[1 + i * 2 + k];
      unsigned d;
      if (c >= '0' && c <= '9')
        d = c - '0';
      else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
      else
        return {};
      byte = byte * 16 + d;
    }
    v[i] = byte;
  }
  if (ok) *ok = true;
  return {v[0] / 255.f, v[1] / 255.f, v[2] / 255.f, v[3] / 255.f};
}

Matrix4 Matrix4::Translation(float x, float y, float z) {
  // A new matrix starts as the identity, so only the cells that differ are set.
  Matrix4 r;
  r.at(0, 3) = x;
  r.at(1, 3) = y;
  r.at(2, 3) = z;
  return r;
}

Matrix4 Matrix4::Scaling(float x, float y, float z) {
  Matrix4 r;
  r.at(0, 0) = x;
  r.at(1, 1) = y;
  r.at(2, 2) = z;
  return r;
}

Matrix4 Matrix4::Rotation(Vector3 e) {
  const float k = 3.14159265358979f / 180.f;
  float cx = std::cos(e.x * k), sx = std::sin(e.x * k);
  float cy = std::cos(e.y * k), sy = std::sin(e.y * k);
  float cz = std::cos(e.z * k), sz = std::sin(e.z * k);
  Matrix4 rx, ry, rz;
  rx.at(1, 1) = cx;
  rx.at(1, 2) = -sx;
  rx.at(2, 1) = sx;
  rx.at(2, 2) = cx;
  ry.at(0, 0) = cy;
  ry.at(0, 2) = sy;
  ry.at(2, 0) = -sy;
  ry.at(2, 2) = cy;
  rz.at(0, 0) = cz;
  rz.at(0, 1) = -sz;
  rz.at(1, 0) = sz;
  rz.at(1, 1) = cz;
  // Points are column vectors, so the rightmost factor acts first: z, then x, then y. A z angle of
  // 90 turns (1, 0, 0) into (0, 1, 0).
  return ry * rx * rz;
}

// `a * b` applies b first and then a, so a parent's matrix goes on the left of its child's.
Matrix4 Matrix4::operator*(const Matrix4& o) const {
  Matrix4 r;
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += at(row, k) * o.at(k, col);
      r.at(row, col) = s;
    }
  return r;
}

// The bottom row is ignored and there is no divide by w, which is right only for affine matrices.
Vector3 Matrix4::TransformPoint(Vector3 p) const {
  return {at(0, 0) * p.x + at(0, 1) * p.y + at(0, 2) * p.z + at(0, 3),
          at(1, 0) * p.x + at(1, 1) * p.y + at(1, 2) * p.z + at(1, 3),
          at(2, 0) * p.x + at(2, 1) * p.y + at(2, 2) * p.z + at(2, 3)};
}

bool Matrix4::InverseTransformPlanePoint(Vector2 p, Vector2& local) const {
  // Screen x, y of a local point (u, v, 0) are linear in u and v: solve the 2x2 system.
  float a = at(0, 0), b = at(0, 1), c = at(1, 0), d = at(1, 1);
  float det = a * d - b * c;
  float scale = std::fabs(a) + std::fabs(b) + std::fabs(c) + std::fabs(d);
  // The limit grows with the square of the entries, as the determinant does, so a tiny but regular
  // scale still passes: at 0.001, det is 1e-6 against a limit of 4e-12. On failure `local` is left
  // untouched.
  if (scale == 0 || std::fabs(det) <= 1e-6f * scale * scale) return false;
  float rx = p.x - at(0, 3), ry = p.y - at(1, 3);
  // Cramer's rule. With scale 2 and an x shift of 10, the point (14, 6) gives rx = 4, ry = 6 and
  // det = 4, so local is (2, 3).
  local = {(d * rx - b * ry) / det, (-c * rx + a * ry) / det};
  return true;
}

}  // namespace engine
