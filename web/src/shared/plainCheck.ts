// A quick first look at a value against its schema, for the common case of a
// well-formed answer: the parsed JSON is checked where it lies, with nothing
// copied. zod itself parses without compiled code under the page's content
// policy (no eval), and copies every object as it goes, which costs tens of
// milliseconds for a library of thousands of projects.
//
// A check is built only from the plain kinds the schemas use (strings,
// numbers, flags, null, enums, literals, nullable and optional values,
// arrays, objects that drop unknown keys, records keyed by text); a schema
// with anything else (a refinement, a default, a transform, a union...)
// gets none. A check is never looser than zod: what it passes zod passes too,
// and would give back equal to the value as it came. It is stricter in one
// place (an object with a key its schema does not name), and whatever it
// does not pass goes to zod, which has the last word and the clear message.
import { z } from "zod";

type Check = (value: unknown) => boolean;

const plainObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/** No refinements (`.min`, `.regex`…), no string or number format, no coercion. */
function bare(schema: z.ZodString | z.ZodNumber | z.ZodBoolean): boolean {
  if ((schema.def.checks?.length ?? 0) > 0 || schema.def.coerce) return false;
  return schema instanceof z.ZodBoolean || schema.format === null;
}

function objectCheck(shape: Record<string, z.core.$ZodType>): Check | null {
  // Each field's check, and whether it must be there (an optional one passes undefined).
  const fields = new Map<string, { check: Check; needed: boolean }>();
  let needed = 0;
  for (const [key, schema] of Object.entries(shape)) {
    const check = build(schema);
    if (!check || key === "__proto__") return null;
    const field = { check, needed: !check(undefined) };
    fields.set(key, field);
    if (field.needed) needed++;
  }
  return (value) => {
    if (!plainObject(value)) return false;
    // Key by key as the value has them (quick on parsed JSON): a key the
    // schema does not name is dropped by zod, so that copy is left to it.
    let present = 0;
    for (const key in value) {
      const field = fields.get(key);
      if (field === undefined || !Object.hasOwn(value, key) || !field.check(value[key])) return false;
      if (field.needed) present++;
    }
    return present === needed;
  };
}

/** Schemas whose check is being built: one met again refers to itself, which gets no check. */
const building = new Set<z.core.$ZodType>();

function build(schema: z.core.$ZodType): Check | null {
  if (building.has(schema)) return null;
  building.add(schema);
  try {
    return buildKind(schema);
  } finally {
    building.delete(schema);
  }
}

function buildKind(schema: z.core.$ZodType): Check | null {
  if (schema instanceof z.ZodString) return bare(schema) ? (v) => typeof v === "string" : null;
  if (schema instanceof z.ZodNumber) return bare(schema) ? (v) => typeof v === "number" && Number.isFinite(v) : null;
  if (schema instanceof z.ZodBoolean) return bare(schema) ? (v) => typeof v === "boolean" : null;
  if ((schema._zod.def.checks?.length ?? 0) > 0) return null;
  if (schema instanceof z.ZodNull) return (v) => v === null;
  if (schema instanceof z.ZodEnum) {
    const values = new Set<unknown>(schema.options);
    return (v) => values.has(v);
  }
  if (schema instanceof z.ZodLiteral) {
    const values = new Set<unknown>(schema.values);
    return (v) => values.has(v);
  }
  if (schema instanceof z.ZodNullable) {
    const inner = build(schema.unwrap());
    return inner && ((v) => v === null || inner(v));
  }
  if (schema instanceof z.ZodExactOptional) return null;
  if (schema instanceof z.ZodOptional) {
    const inner = build(schema.unwrap());
    // An absent key reads as undefined; a default inside would fill it in, so none is allowed.
    return inner && ((v) => v === undefined || inner(v));
  }
  if (schema instanceof z.ZodArray) {
    const element = build(schema.element);
    return (
      element &&
      ((v) => {
        if (!Array.isArray(v)) return false;
        // Indexed, not every(): a hole is checked as undefined, as zod does.
        for (let i = 0; i < v.length; i++) if (!element(v[i])) return false;
        return true;
      })
    );
  }
  if (schema instanceof z.ZodObject) return schema.def.catchall ? null : objectCheck(schema.shape);
  if (schema instanceof z.ZodRecord) {
    const key = schema.keyType;
    const value = build(schema.valueType);
    if (!(key instanceof z.ZodString) || !bare(key) || !value) return null;
    return (v) => {
      if (!plainObject(v)) return false;
      const proto = Object.getPrototypeOf(v);
      if (proto !== Object.prototype && proto !== null) return false;
      // zod drops a "__proto__" key (parsed JSON may hold one as its own): leave that copy to it.
      for (const k of Object.keys(v)) if (k === "__proto__" || !value(v[k])) return false;
      return true;
    };
  }
  return null;
}

const built = new WeakMap<z.core.$ZodType, Check | null>();

/**
 * Whether `value` is plainly of the schema's type as it stands: true only
 * where zod would accept it and give back an equal value. False says
 * nothing: ask zod.
 */
export function plainlyOf<T>(schema: z.ZodType<T>, value: unknown): value is T {
  let check = built.get(schema);
  if (check === undefined) {
    check = build(schema);
    built.set(schema, check);
  }
  return check !== null && check(value);
}
