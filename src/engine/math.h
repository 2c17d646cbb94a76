// Small maths for the UI: 2D and 3D vectors, colours and affine 4x4 matrices.
#pragma once
#include <cmath>

namespace engine {

struct Vector2 {
  float x = 0, y = 0;
  Vector2 operator+(Vector2 o) const { return {x + o.x, y + o.y}; }
  Vector2 operator-(Vector2 o) const { return {x - o.x, y - o.y}; }
  Vector2 operator*(float s) const { return {x * s, y * s}; }
  bool operator==(const Vector2&) const = default;
  float Length() const { return std::sqrt(x * x + y * y); }
  static Vector2 Scale(Vector2 a, Vector2 b) { return {a.x * b.x, a.y * b.y}; }
};

struct Vector3 {
  float x = 0, y = 0, z = 0;
  bool operator==(const Vector3&) const = default;
};

struct Color {
  float r = 1, g = 1, b = 1, a = 1;
  bool operator==(const Color&) const = default;
  Color operator*(const Color& o) const { return {r * o.r, g * o.g, b * o.b, a * o.a}; }
  // "#RRGGBB" or "#RRGGBBAA"; white when the text is not such a colour.
  static Color FromHex(const char* text, bool* ok = nullptr);
};

// Column-major affine transform; points are (x, y, z, 1).
struct Matrix4 {
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  static Matrix4 Identity() { return {}; }
  static Matrix4 Translation(float x, float y, float z = 0);
  static Matrix4 Scaling(float x, float y, float z = 1);
  // Euler angles in degrees, applied z first, then x, then y.
  static Matrix4 Rotation(Vector3 eulerDegrees);
  Matrix4 operator*(const Matrix4& o) const;
  float& at(int row, int col) { return m[col * 4 + row]; }
  float at(int row, int col) const { return m[col * 4 + row]; }
  Vector3 TransformPoint(Vector3 p) const;
  Vector2 TransformPoint(Vector2 p) const {
    Vector3 r = TransformPoint(Vector3{p.x, p.y, 0});
    return {r.x, r.y};
  }
  // The point of the local z = 0 plane that projects (along z) onto screen point `p`.
  // False when the plane is seen edge-on (the transform is degenerate in x and y).
  bool InverseTransformPlanePoint(Vector2 p, Vector2& local) const;
};

}  // namespace engine
