// What the agent is told about Pixmora while the tools run, and after a stop.

export const INSTRUCTIONS = [
  'Pixmora is the design app open on this computer. You work in the design the person sees; every change is live and one undo step (tool `undo`). Sizes are px on the page (a 4:5 Instagram page is 1080×1350); pages are 1-based; objects have stable ids.',
  '1) `get_design` first: pages, objects with ids and roles, text, photos, caption and reel. No design open? `create_instagram_carousel` (the person\'s own words + photos + brand, 4:5 by default) or `create_from_template` (find one with `find_templates`).',
  '2) Edit: `write_copy` for several pages at once, `set_page_content`, `arrange_page_text`, `set_image`, and the precise `add_object`/`update_object`/`move_object`/`delete_object` and page tools. Photos must come from the media bank (`suggest_media`, `list_media`) or files the person named (`import_media`).',
  '3) Look before you say it is done: `render_preview` (one page, a contact sheet of up to 12, or reel frames at given seconds). Fix what you see.',
  "4) `set_social_post`: caption, 3–5 fitting hashtags, ONE `altText` for the post (Kestro sends it with every image; stories and reels take none), first comment, collaborators. `suggest_caption` asks Kestro's caption AI (the workspace's AI credits) and saves nothing. For video, `carousel_to_reel` then `set_reel`. Talking-head and film Reels are edited in Clipvane: `open_in_clipvane` hands over the text as layers; `import_video_for_cover` takes the finished film back for its cover. Reels published through Kestro cannot use Instagram's music library.",
  "5) Finish: `export_images` (PNG/JPEG into Pixmora's export folder) or `export_reel` (MP4), and/or `publish_to_quarn`. Drafts are private and need no approval; schedule/publish first returns needs_confirmation with a preview and contentHash. Show it, and only after the person says yes in chat call again with confirmed:true and that contentHash. `get_plan` shows the Instagram grid and schedule, `get_post_results` how published posts did (Instagram data only when the workspace owner allowed it).",
  'Write only what the person wrote or asked for: no invented hooks, eyebrows or swipe hints. Keep body text ≥ 28 px on a 1080 px page; split long copy over more pages instead. Errors say what to do next.',
].join('\n');

// The switch label and the settings place as the person sees them in the app.
export const AI_SWITCH_LABEL = 'Låt AI arbeta i Pixmora (MCP)';

export const OFF_INSTRUCTIONS = `AI is turned off in Pixmora. Ask the person to turn on "${AI_SWITCH_LABEL}" in Pixmora (Inställningar → AI).`;
