/*
 * Creates, fills, rewrites and deletes a GL vertex array with its buffers. The function table
 * pointer doubles as the state flag: Initialize sets it, release clears it, and adding data in
 * between is what the class allows. Buffers are found by attribute number, and one buffer may
 * stand under several numbers. The methods leave the array and buffer targets they used unbound,
 * so callers bind the array again to draw.
 */
#include "QuorlitexGUI/src/Standalone/GUI/meshes/VertexArrayObject.h"

#include <set>
#include <stdexcept>

namespace quorlitex {

VertexArrayObject::~VertexArrayObject() { VertexArrayObject::release(); }

void VertexArrayObject::Initialize(QOpenGLExtraFunctions* f) {
  // A virtual call, so a derived object drops its element buffer here too.
  if (name != 0) release();
  functions = f;
  functions->glGenVertexArrays(1, &name);
}

void VertexArrayObject::addBytes(const std::vector<int>& attributes,
                                 const std::vector<Layout>& layouts,
                                 const std::vector<Pointer>& pointers, const void* bytes,
                                 std::size_t size, unsigned elements, GLenum usage) {
  if (!functions) throw std::logic_error("VertexArrayObject: not initialized");
  if (layouts.size() != attributes.size() || pointers.size() != attributes.size())
    throw std::invalid_argument("VertexArrayObject: one layout and pointer per attribute");
  // Read before the loop below adds entries; only the first buffer sets the vertex count, and
  // later ones leave it alone.
  const bool counting = buffers.empty();
  functions->glBindVertexArray(name);
  GLuint buffer = 0;
  functions->glGenBuffers(1, &buffer);
  if (counting) {
    vertexCount = elements;
    countingBuffer = buffer;
  }
  // The attribute pointer calls below record whichever buffer is bound here, so this bind must
  // precede them. Once recorded, the link survives the unbinding at the end.
  functions->glBindBuffer(GL_ARRAY_BUFFER, buffer);
  functions->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(size), bytes, usage);
  for (std::size_t i = 0; i < attributes.size(); ++i) {
    const auto index = static_cast<GLuint>(attributes[i]);
    const Layout& l = layouts[i];
    // A byte offset into the bound buffer, passed as a pointer only because the GL signature asks
    // for one.
    const auto* offset = reinterpret_cast<const void*>(pointers[i].offset);
    functions->glEnableVertexAttribArray(index);
    if (l.floating) {
      functions->glVertexAttribPointer(index, l.components, l.type, l.normalized ? GL_TRUE : GL_FALSE,
                                       pointers[i].stride, offset);
    } else {
      // Integers reach the shader unconverted on this path, so the normalized flag plays no part.
      functions->glVertexAttribIPointer(index, l.components, l.type, pointers[i].stride, offset);
    }
    buffers.emplace(attributes[i], Buffer{buffer, l, size});  // the first entry stays
  }
  functions->glBindBuffer(GL_ARRAY_BUFFER, 0);
  functions->glBindVertexArray(0);
}

void VertexArrayObject::AddBuffer(const std::vector<int>& attributes,
                                  const std::vector<Layout>& layouts,
                                  const std::vector<Pointer>& pointers,
                                  const std::vector<Float3>& data, GLenum usage) {
  addBytes(attributes, layouts, pointers, data.data(), data.size() * sizeof(Float3),
           static_cast<unsigned>(data.size()), usage);
}

void VertexArrayObject::AddBuffer(const std::vector<int>& attributes,
                                  const std::vector<Layout>& layouts,
                                  const std::vector<Pointer>& pointers,
                                  const std::vector<std::int32_t>& data, GLenum usage) {
  addBytes(attributes, layouts, pointers, data.data(), data.size() * sizeof(std::int32_t),
           static_cast<unsigned>(data.size()), usage);
}

void VertexArrayObject::AddVec3Attribute(int attribute, const std::vector<Float3>& data,
                                         GLenum usage) {
  // Stride 0 means tightly packed, here 12 bytes from one vertex to the next.
  AddBuffer({attribute}, {Layout{3, GL_FLOAT, false, true}}, {Pointer{0, 0}}, data, usage);
}

void VertexArrayObject::AddIntAttribute(int attribute, const std::vector<std::int32_t>& data,
                                        GLenum usage) {
  AddBuffer({attribute}, {Layout{1, GL_INT, false, false}}, {Pointer{0, 0}}, data, usage);
}

bool VertexArrayObject::Refill(int attribute, const void* bytes, std::size_t size,
                               unsigned count) {
  const auto found = buffers.find(attribute);
  // The size must match exactly: a buffer made from 100 Float3 values holds 1200 bytes, and 99
  // values are refused.
  if (!functions || found == buffers.end() || size == 0 || found->second.bytes != size)
    return false;
  functions->glBindBuffer(GL_ARRAY_BUFFER, found->second.name);
  functions->glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(size), bytes);
  functions->glBindBuffer(GL_ARRAY_BUFFER, 0);
  // Compares buffer names, not attribute numbers, so any attribute sharing the counting buffer
  // updates the count.
  if (found->second.name == countingBuffer) vertexCount = count;
  return true;
}

void* VertexArrayObject::MapForWriting(int attribute) {
  const auto found = buffers.find(attribute);
  if (!functions || found == buffers.end() || found->second.bytes == 0) return nullptr;
  functions->glBindBuffer(GL_ARRAY_BUFFER, found->second.name);
  // Invalidating spares the driver from preserving the old contents, so the caller must write
  // every byte it will draw, not just the changed ones.
  void* mapped = functions->glMapBufferRange(
      GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(found->second.bytes),
      GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
  // The mapping belongs to the buffer, not to the binding point, so the pointer stays valid after
  // this.
  functions->glBindBuffer(GL_ARRAY_BUFFER, 0);
  return mapped;
}

bool VertexArrayObject::Unmap(int attribute) {
  const auto found = buffers.find(attribute);
  if (!functions || found == buffers.end()) return false;
  functions->glBindBuffer(GL_ARRAY_BUFFER, found->second.name);
  // Needed before the buffer is drawn from or refilled, since GL rejects both while it is mapped.
  const bool kept = functions->glUnmapBuffer(GL_ARRAY_BUFFER) == GL_TRUE;
  functions->glBindBuffer(GL_ARRAY_BUFFER, 0);
  return kept;
}

void VertexArrayObject::release() {
  if (!functions) return;
  // A buffer shared by several attributes is deleted once.
  std::set<GLuint> deleted;
  for (const auto& [index, buffer] : buffers) {
    if (deleted.insert(buffer.name).second) functions->glDeleteBuffers(1, &buffer.name);
  }
  buffers.clear();
  vertexCount = 0;
  countingBuffer = 0;
  functions->glDeleteVertexArrays(1, &name);
  name = 0;
  // Makes a second release do nothing and makes later additions throw until Initialize runs again.
  functions = nullptr;
}

VertexArrayObjectWithIndexBuffer::~VertexArrayObjectWithIndexBuffer() {
  // Clears the function table, so the base destructor that follows finds nothing left to delete.
  VertexArrayObjectWithIndexBuffer::release();
}

void VertexArrayObjectWithIndexBuffer::SetIndices(const std::vector<unsigned>& indices) {
  if (!functions) throw std::logic_error("VertexArrayObject: not initialized");
  // The element buffer binding is part of the vertex array's state, so the array must be bound for
  // the indices to attach to it.
  functions->glBindVertexArray(name);
  if (indexBuffer != 0) functions->glDeleteBuffers(1, &indexBuffer);
  functions->glGenBuffers(1, &indexBuffer);
  functions->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
  functions->glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                          static_cast<GLsizeiptr>(indices.size() * sizeof(unsigned)),
                          indices.data(), GL_STATIC_DRAW);
  // The array is unbound before the element buffer; the other way round, the array would lose its
  // indices.
  functions->glBindVertexArray(0);
  functions->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  indexCount = static_cast<unsigned>(indices.size());
}

void VertexArrayObjectWithIndexBuffer::release() {
  if (functions) {
    // Runs before the base release, which clears the function table. GL ignores the name 0, so an
    // array without indices needs no test.
    functions->glDeleteBuffers(1, &indexBuffer);
    indexBuffer = 0;
    indexCount = 0;
  }
  VertexArrayObject::release();
}

}  // namespace quorlitex
