-- The pinned flag as a column of its own, so a chat list reads its pages from an index
-- in list order (pinned first, then newest) instead of reading every row's JSON.
ALTER TABLE conversations ADD COLUMN pinned INTEGER NOT NULL DEFAULT 0;
UPDATE conversations SET pinned = CASE WHEN coalesce(json_extract(body, '$.pinned'), 0) THEN 1 ELSE 0 END;
CREATE INDEX conversations_list_order ON conversations (organisation_id, user_id, workspace_id, pinned, id);
