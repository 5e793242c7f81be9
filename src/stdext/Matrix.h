#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>

// A 3x3 float matrix in row-major order with a hash kept beside it, so that
// matrices can be compared by hash alone. The hash is recomputed whenever the
// matrix is built (identity, from values, or as a product).
class Matrix3
{
public:
    Matrix3() : m{ 1, 0, 0, 0, 1, 0, 0, 0, 1 } { updateHash(); }
    Matrix3(float m00, float m01, float m02, float m10, float m11, float m12, float m20, float m21, float m22)
        : m{ m00, m01, m02, m10, m11, m12, m20, m21, m22 }
    {
        updateHash();
    }
    // Nine values, row-major; missing ones are 0, surplus ones ignored.
    Matrix3(std::initializer_list<float> values) : m{}
    {
        size_t i = 0;
        for (const float v : values) {
            if (i == m.size())
                break;
            m[i++] = v;
        }
        updateHash();
    }

    Matrix3 operator*(const Matrix3& other) const
    {
        Matrix3 result(*this);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                float sum = 0.0f;
                for (int k = 0; k < 3; ++k)
                    sum += at(i, k) * other.at(k, j);
                result.m[i * 3 + j] = sum;
            }
        }
        result.updateHash();
        return result;
    }

    Matrix3& operator*=(const Matrix3& other) { return *this = *this * other; }

    float at(int row, int column) const { return m[row * 3 + column]; }
    const float* data() const { return m.data(); }
    uint64_t hash() const { return m_hash; }

    bool operator==(const Matrix3& other) const { return m == other.m; }
    bool operator!=(const Matrix3& other) const { return !(*this == other); }

private:
    // Both signed zeros and every NaN hash as 0.
    void updateHash()
    {
        uint64_t seed = 0;
        for (const float v : m) {
            uint32_t bits = 0;
            if (v != 0.0f && v == v)
                std::memcpy(&bits, &v, sizeof bits);
            seed ^= static_cast<uint64_t>(bits) + 0x9e3779b9u + (seed << 6) + (seed >> 2);
        }
        m_hash = seed;
    }

    std::array<float, 9> m;
    uint64_t m_hash{ 0 };
};
