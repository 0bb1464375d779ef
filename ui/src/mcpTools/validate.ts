// Checks tool arguments against a schema written with the constructors of
// ./schema, answering the agent-facing error texts in the order they arise.
import type { ArraySchema, JsonSchema, NumberSchema, ObjectSchema, StringSchema } from './schema';

const SHOWN_VALUE_UNITS = 60;

export function typeName(value: unknown): string {
  if (Array.isArray(value)) return 'array';
  if (value === null) return 'null';
  switch (typeof value) {
    case 'string':
      return 'string';
    case 'number':
    case 'bigint':
      return 'number';
    case 'boolean':
      return 'boolean';
    default:
      return 'object';
  }
}

const quoted = (text: string) => `"${text.slice(0, SHOWN_VALUE_UNITS)}"`;

export function validate(value: unknown, schema: JsonSchema, path = 'arguments'): string[] {
  if ('anyOf' in schema) return validateAnyOf(value, schema.anyOf, path);
  switch (schema.type) {
    case 'object':
      return validateObject(value, schema, path);
    case 'string':
      return validateString(value, schema, path);
    case 'number':
    case 'integer':
      return validateNumber(value, schema, path);
    case 'boolean':
      return typeof value === 'boolean' ? [] : [`${path} must be true or false, not ${typeName(value)}.`];
    case 'array':
      return validateArray(value, schema, path);
  }
}

function validateAnyOf(value: unknown, alternatives: JsonSchema[], path: string): string[] {
  let fewest: string[] | null = null;
  for (const alternative of alternatives) {
    const errors = validate(value, alternative, path);
    if (errors.length === 0) return [];
    if (fewest === null || errors.length < fewest.length) fewest = errors;
  }
  return fewest ?? [];
}

function validateObject(value: unknown, schema: ObjectSchema, path: string): string[] {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) {
    return [`${path} must be an object, not ${typeName(value)}.`];
  }
  const given = value as Record<string, unknown>;
  const errors: string[] = [];
  const names = Object.keys(schema.properties);
  for (const key of schema.required ?? []) {
    if (!Object.prototype.hasOwnProperty.call(given, key)) errors.push(`${path}.${key} is required.`);
  }
  for (const key of Object.keys(given)) {
    const property = Object.prototype.hasOwnProperty.call(schema.properties, key) ? schema.properties[key] : undefined;
    if (!property) {
      errors.push(`${path}.${key} is not a known argument.${names.length > 0 ? ` Use one of: ${names.join(', ')}.` : ''}`);
      continue;
    }
    errors.push(...validate(given[key], property, `${path}.${key}`));
  }
  if (schema.minProperties !== undefined && Object.keys(given).length < schema.minProperties) {
    errors.push(`${path} needs at least ${schema.minProperties} of: ${names.join(', ')}.`);
  }
  return errors;
}

function validateString(value: unknown, schema: StringSchema, path: string): string[] {
  if (typeof value !== 'string') return [`${path} must be a string, not ${typeName(value)}.`];
  if (schema.enum && !schema.enum.includes(value)) {
    return [`${path} must be one of ${schema.enum.map((v) => `"${v}"`).join(', ')}; got ${quoted(value)}.`];
  }
  if (schema.minLength !== undefined && value.length < schema.minLength) {
    return [`${path} must be at least ${schema.minLength} characters.`];
  }
  if (schema.maxLength !== undefined && value.length > schema.maxLength) {
    return [`${path} must be at most ${schema.maxLength} characters (got ${value.length}).`];
  }
  if (schema.pattern !== undefined && !new RegExp(schema.pattern, 'u').test(value)) {
    return [`${path} has the wrong format (${quoted(value)}).`];
  }
  return [];
}

function validateNumber(value: unknown, schema: NumberSchema, path: string): string[] {
  if (typeof value !== 'number' || !Number.isFinite(value)) {
    return [`${path} must be a finite number, not ${typeName(value)}.`];
  }
  if (schema.type === 'integer' && !Number.isInteger(value)) return [`${path} must be a whole number; got ${value}.`];
  if (schema.minimum !== undefined && value < schema.minimum) return [`${path} must be ≥ ${schema.minimum}; got ${value}.`];
  if (schema.maximum !== undefined && value > schema.maximum) return [`${path} must be ≤ ${schema.maximum}; got ${value}.`];
  return [];
}

function validateArray(value: unknown, schema: ArraySchema, path: string): string[] {
  if (!Array.isArray(value)) return [`${path} must be an array, not ${typeName(value)}.`];
  const errors: string[] = [];
  if (schema.minItems !== undefined && value.length < schema.minItems) {
    errors.push(`${path} needs at least ${schema.minItems} ${schema.minItems > 1 ? 'items' : 'item'}.`);
  }
  if (schema.maxItems !== undefined && value.length > schema.maxItems) {
    errors.push(`${path} takes at most ${schema.maxItems} items (got ${value.length}).`);
  }
  if (schema.uniqueItems) {
    const seen = new Set<string>();
    for (const item of value) {
      const text = JSON.stringify(item);
      if (seen.has(text)) {
        errors.push(`${path} must not repeat an item.`);
        break;
      }
      seen.add(text);
    }
  }
  value.forEach((item, index) => errors.push(...validate(item, schema.items, `${path}[${index}]`)));
  return errors;
}
