// The six schema constructors every tool's input schema is written with, and
// the annotation presets. The validator only needs what these produce.

export type JsonSchema =
  | ObjectSchema
  | StringSchema
  | NumberSchema
  | BooleanSchema
  | ArraySchema
  | AnyOfSchema;

export interface ObjectSchema {
  type: 'object';
  properties: Record<string, JsonSchema>;
  required?: string[];
  additionalProperties: false;
  minProperties?: number;
  description?: string;
}

export interface StringSchema {
  type: 'string';
  description: string;
  enum?: string[];
  minLength?: number;
  maxLength?: number;
  pattern?: string;
}

export interface NumberSchema {
  type: 'number' | 'integer';
  description: string;
  minimum?: number;
  maximum?: number;
}

export interface BooleanSchema {
  type: 'boolean';
  description: string;
}

export interface ArraySchema {
  type: 'array';
  items: JsonSchema;
  description: string;
  minItems?: number;
  maxItems?: number;
  uniqueItems?: boolean;
}

export interface AnyOfSchema {
  anyOf: JsonSchema[];
  description: string;
}

export function object(
  properties: Record<string, JsonSchema>,
  options: { required?: string[]; minProperties?: number; description?: string } = {},
): ObjectSchema {
  const schema: ObjectSchema = { type: 'object', properties, additionalProperties: false };
  if (options.required && options.required.length > 0) schema.required = [...options.required];
  if (options.minProperties !== undefined) schema.minProperties = options.minProperties;
  if (options.description !== undefined) schema.description = options.description;
  // Clients compare schemas as text, so the keys keep one fixed order: type, properties, required, additionalProperties, …
  const { type, properties: p, required, additionalProperties, ...rest } = schema;
  return { type, properties: p, ...(required ? { required } : {}), additionalProperties, ...rest };
}

export function string(
  description: string,
  extras: { minLength?: number; maxLength?: number; pattern?: string } = {},
): StringSchema {
  return { type: 'string', description, ...extras };
}

export function enumOf(values: readonly string[], description: string): StringSchema {
  return { type: 'string', enum: [...values], description };
}

export function number(description: string, extras: { minimum?: number; maximum?: number } = {}): NumberSchema {
  return { type: 'number', description, ...extras };
}

export function integer(description: string, extras: { minimum?: number; maximum?: number } = {}): NumberSchema {
  return { type: 'integer', description, ...extras };
}

export function boolean(description: string): BooleanSchema {
  return { type: 'boolean', description };
}

export function array(
  items: JsonSchema,
  description: string,
  extras: { minItems?: number; maxItems?: number; uniqueItems?: boolean } = {},
): ArraySchema {
  return { type: 'array', items, description, ...extras };
}

export function anyOf(list: JsonSchema[], description: string): AnyOfSchema {
  return { anyOf: list, description };
}

export interface ToolAnnotations {
  title?: string;
  readOnlyHint: boolean;
  destructiveHint: boolean;
  idempotentHint?: boolean;
  openWorldHint: boolean;
}

export const READ: ToolAnnotations = { readOnlyHint: true, destructiveHint: false, openWorldHint: false };
export const IDEMPOTENT_EDIT: ToolAnnotations = {
  readOnlyHint: false,
  destructiveHint: false,
  idempotentHint: true,
  openWorldHint: false,
};
// Two identical presets: one for creating tools, one for tools that write files or import.
export const CREATING_EDIT: ToolAnnotations = {
  readOnlyHint: false,
  destructiveHint: false,
  idempotentHint: false,
  openWorldHint: false,
};
export const ADDITIVE_EDIT: ToolAnnotations = { ...CREATING_EDIT };
export const DESTRUCTIVE_EDIT: ToolAnnotations = {
  readOnlyHint: false,
  destructiveHint: true,
  idempotentHint: false,
  openWorldHint: false,
};
export const OPEN_WORLD: ToolAnnotations = {
  readOnlyHint: false,
  destructiveHint: false,
  idempotentHint: false,
  openWorldHint: true,
};
