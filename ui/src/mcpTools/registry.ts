// The tool registry: one insertion-ordered map filled from the catalogue table,
// whose order is what tools/list shows.
import type { AppContext } from '../appContext';
import type { JsonSchema, ToolAnnotations } from './schema';

export interface ToolImage {
  data: string;
  mimeType: 'image/png' | 'image/jpeg';
}

export interface ToolOutput {
  result: Record<string, unknown>;
  images?: ToolImage[];
}

export interface ToolDefinition {
  name: string;
  title: string;
  description: string;
  inputSchema: JsonSchema;
  annotations: ToolAnnotations;
  run(args: Record<string, unknown>, context: AppContext): Promise<ToolOutput>;
}

export type ToolListing = Omit<ToolDefinition, 'run'>;

// Every tool Pixmora offers, in the order agents see them. A family that is
// not built yet keeps its place; its tools are simply not registered.
export const CATALOGUE = [
  'get_design',
  'create_instagram_carousel',
  'list_templates',
  'find_templates',
  'create_from_template',
  'import_pdf_design',
  'set_page_text',
  'set_page_content',
  'write_copy',
  'arrange_page_text',
  'add_object',
  'update_object',
  'move_object',
  'delete_object',
  'set_image',
  'reorder_pages',
  'duplicate_page',
  'delete_page',
  'open_design',
  'list_brand_profiles',
  'apply_brand_profile',
  'set_social_post',
  'get_social_post',
  'suggest_caption',
  'get_best_times',
  'get_plan',
  'get_post_results',
  'list_media',
  'suggest_media',
  'import_media',
  'list_kestro_media',
  'import_kestro_media',
  'render_preview',
  'carousel_to_reel',
  'set_reel',
  'export_reel',
  'open_in_clipvane',
  'import_video_for_cover',
  'export_images',
  'publish_to_quarn',
  'get_publish_status',
  'undo',
  'redo',
] as const;

export type ToolName = (typeof CATALOGUE)[number];

const NAME_PATTERN = /^[a-z][a-z0-9_]{1,63}$/;

export class ToolRegistry {
  private readonly tools = new Map<string, ToolDefinition>();

  register(tool: ToolDefinition): void {
    if (!NAME_PATTERN.test(tool.name)) throw new Error(`Invalid tool name: ${tool.name}`);
    // A Map keeps the first insertion's place when a name is set again.
    this.tools.set(tool.name, tool);
  }

  get(name: string): ToolDefinition | undefined {
    return this.tools.get(name);
  }

  get size(): number {
    return this.tools.size;
  }

  listing(): ToolListing[] {
    return [...this.tools.values()].map(({ name, title, description, inputSchema, annotations }) => ({
      name,
      title,
      description,
      inputSchema,
      annotations,
    }));
  }
}

// Registers the given tools in catalogue order, whatever order they come in.
export function fillRegistry(registry: ToolRegistry, tools: readonly ToolDefinition[]): void {
  const byName = new Map(tools.map((tool) => [tool.name, tool]));
  for (const name of CATALOGUE) {
    const tool = byName.get(name);
    if (tool) registry.register(tool);
  }
  for (const tool of tools) {
    if (!(CATALOGUE as readonly string[]).includes(tool.name)) throw new Error(`Tool ${tool.name} is not in the catalogue`);
  }
}
